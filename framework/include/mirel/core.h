// MirelCore: the client's connection to the service host.
//
// Mirel_Initialize connects to the host of the current machine (PAVREL_MACHINE). From then on the
// library watches that connection on a thread of its own; when the host goes away it calls the
// abort handler once, from that thread, and every call fails with MIREL_HOST_UNAVAILABLE until
// Mirel_Initialize succeeds again. All functions may be called from several threads at once.
#pragma once

extern "C" {

// Results of the framework itself, beside the plugins' request statuses (mirel/plugin.h).
enum {
    MIREL_HOST_UNAVAILABLE = 101,  // not initialised, the host is not running, or it went away
    MIREL_PROTOCOL_ERROR = 102,    // the host refused the frame or answered something malformed
    MIREL_INVALID_ARGUMENT = 103,  // a null pointer, or a text or length that does not fit
};

typedef void (*MirelAbortHandlerProc)(void);

// 0 when connected (also when already connected), MIREL_HOST_UNAVAILABLE otherwise.
int Mirel_Initialize(void);

// The handler to call when the connection to the host is lost (null: none). Always 0.
int Mirel_SetAbortHandler(MirelAbortHandlerProc handler);

// Sends one named request and waits for its answer, as if the plugin ran on the caller's buffers:
// result holds capacity bytes, of which the plugin may overwrite the first *resultLen (the bytes it
// does not write keep their value). Returns the plugin's status, or one of the results above.
// *resultLen (bytes written, at most capacity) and *lastError (the host's last error after the
// plugin returned) are set whenever given, 0 when nothing came back.
int Mirel_SendRequest(const char* name, const void* params, unsigned paramsLen, void* result,
                      unsigned capacity, unsigned* resultLen, unsigned* lastError);

}  // extern "C"
