// The connection to the service framework and the report of its loss.

#include "PavraScheme.h"
#include "PavraUtils.h"
#include "mirel/core.h"
#include "platform/ui/window_functions.h"

std::atomic<int> g_bMirelInit{0};

void MirelAbortHandler() {
    WriteDebugLog(L"MirelAbortHandler\n");
    platform::HWND hWnd = platform::FindWindowW(nullptr, DUMMY_WINDOW_TITLE);
    // Without the window (the program is still starting or already ending) there is nobody to
    // tell; a null window would post to this framework thread's own queue instead.
    if (hWnd != nullptr)
        platform::PostMessageW(hWnd, WM_DUMMY_REQUEST, DUMMY_REQUEST_MIREL_LOST, 0);
}

int CSchemeEx::Initialize() {
    int nResult = Mirel_Initialize();
    if (nResult != 0) {
        WriteDebugLog(L"Mirel_initialize Fail %d\n", nResult);
        return 0;
    }
    WriteDebugLog(L"Mirel_initialize SUCCESS %d\n", 0);
    g_bMirelInit = 1;
    Mirel_SetAbortHandler(MirelAbortHandler);
    return 1;
}
