// A small COM runtime: apartments per thread, classes found through HKEY_CLASSES_ROOT, and
// in-process servers loaded through the module table.
//
// A thread takes part in COM between CoInitializeEx and its matching CoUninitialize. The first call
// on a thread answers S_OK and fixes the thread's model; later calls in the same model answer
// S_FALSE and are counted too, and a call in the other model is refused with RPC_E_CHANGED_MODE
// (and not counted). Objects are used directly from any thread: no call is marshalled between
// apartments.
//
// A class is registered as Windows registers it, under HKEY_CLASSES_ROOT:
//   <ProgID>\CLSID                    (default) "{clsid}"
//   CLSID\{clsid}\InprocServer32      (default) the server's Windows path, loaded with LoadLibraryW
// The server exports DllGetClassObject and DllCanUnloadNow. A server stays loaded while any
// thread of the process uses COM; when the last thread leaves, every server whose DllCanUnloadNow
// answers S_OK is freed (one that still has objects stays, so that no object loses its code).
#pragma once

#include "platform/base.h"
#include "platform/guid.h"

namespace platform {

using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPOLESTR = wchar_t*;
using LPCOLESTR = const wchar_t*;
using LPCLSID = CLSID*;

// The root of every COM interface: its three slots come first in every interface's table. An
// object is destroyed by its last Release, never by delete.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

// What a server's DllGetClassObject hands out: it makes the objects of one class.
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

  protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The exports of an in-process server.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();

// Threading models of CoInitializeEx.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Where CoCreateInstance may run a server; only in-process servers exist here.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

// Starts the calling thread's use of COM: S_OK the first time, S_FALSE when the thread uses COM
// in this model already, RPC_E_CHANGED_MODE when it uses the other model, E_INVALIDARG when
// reserved is not null. Only the model bit of coInit counts. Every S_OK and S_FALSE needs one
// CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);

// Ends one CoInitializeEx of the calling thread; on a thread that does not use COM it does
// nothing. The thread's last one leaves COM; the process's last one frees the servers that can go.
void CoUninitialize();

// The class of a ProgID from HKEY_CLASSES_ROOT\<progId>\CLSID: S_OK, CO_E_CLASSSTRING when the
// ProgID is not registered or its CLSID is no GUID (*clsid is then GUID_NULL), E_INVALIDARG for a
// null argument. Needs no CoInitializeEx.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

// Creates an object of a registered in-process class and asks it for riid. *ppv is null unless
// the answer is S_OK. CO_E_NOTINITIALIZED when the calling thread does not use COM;
// REGDB_E_CLASSNOTREG when clsContext allows no in-process server or the class has no
// InprocServer32; the loader's error as an HRESULT when the server cannot be loaded;
// CO_E_ERRORINDLL when it lacks DllGetClassObject; otherwise what the server answers
// (CLASS_E_CLASSNOTAVAILABLE, CLASS_E_NOAGGREGATION, E_NOINTERFACE, ...).
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD clsContext, REFIID riid,
                         LPVOID* ppv);

}  // namespace platform
