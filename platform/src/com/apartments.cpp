// CoInitializeEx and CoUninitialize: each thread's use of COM and the process's count of threads
// that use it.

#include "com_state.h"
#include "platform/com.h"
#include "platform/modules.h"

namespace platform {

namespace {

struct ThreadApartment {
    unsigned count = 0;  // CoInitializeEx calls still to be matched
    DWORD model = COINIT_MULTITHREADED;
};

thread_local ThreadApartment t_apartment;

// Threads of the process that use COM; guarded by ComLock().
unsigned g_threadsInCom = 0;

}  // namespace

namespace detail {

bool ThreadUsesCom() {
    return t_apartment.count > 0;
}

std::mutex& ComLock() {
    // Never destroyed: threads may leave COM while the process ends.
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace detail

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr)
        return E_INVALIDARG;
    // Only the model bit matters; the other flags (no DDE, speed over memory) change nothing here.
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    ThreadApartment& apartment = t_apartment;
    if (apartment.count > 0) {
        if (apartment.model != model)
            return RPC_E_CHANGED_MODE;
        ++apartment.count;
        return S_FALSE;
    }
    {
        std::lock_guard lock(detail::ComLock());
        ++g_threadsInCom;
    }
    apartment.model = model;
    apartment.count = 1;
    return S_OK;
}

void CoUninitialize() {
    ThreadApartment& apartment = t_apartment;
    if (apartment.count == 0 || --apartment.count > 0)
        return;
    std::vector<HMODULE> unloadable;
    {
        std::lock_guard lock(detail::ComLock());
        if (--g_threadsInCom == 0)
            unloadable = detail::TakeUnloadableServers();
    }
    for (HMODULE server : unloadable)
        FreeLibrary(server);
}

}  // namespace platform
