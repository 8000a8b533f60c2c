// The server's exports: the class factory of "Kovexext.PanoxExternal" and whether the server may
// be unloaded.

#include <atomic>

#include "kovex/PanoxExternal.h"
#include "power_object.h"
#include "server_counts.h"

namespace kovex::detail {

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// One factory for the process; its references count as objects, so that the server stays while
// a caller holds it.
class Factory final : public platform::IClassFactory {
  public:
    HRESULT QueryInterface(platform::REFIID riid, void** ppv) override {
        if (!ppv)
            return platform::E_POINTER;
        if (riid == platform::IID_IUnknown || riid == platform::IID_IClassFactory) {
            AddRef();
            *ppv = static_cast<platform::IClassFactory*>(this);
            return platform::S_OK;
        }
        *ppv = nullptr;
        return platform::E_NOINTERFACE;
    }
    platform::ULONG AddRef() override {
        ObjectCreated();
        return 2;
    }
    platform::ULONG Release() override {
        ObjectDestroyed();
        return 1;
    }
    HRESULT CreateInstance(platform::IUnknown* pUnkOuter, platform::REFIID riid,
                           void** ppv) override {
        if (!ppv)
            return platform::E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return platform::CLASS_E_NOAGGREGATION;
        return CreatePowerObject(riid, ppv);
    }
    HRESULT LockServer(platform::BOOL fLock) override {
        ServerLocked(fLock != platform::FALSE);
        return platform::S_OK;
    }
};

Factory g_factory;

}  // namespace

void ObjectCreated() {
    ++g_objects;
}
void ObjectDestroyed() {
    --g_objects;
}
void ServerLocked(bool locked) {
    if (locked) {
        ++g_locks;
    } else {
        --g_locks;
    }
}
bool ServerInUse() {
    return g_objects > 0 || g_locks > 0;
}

}  // namespace kovex::detail

// The server's two exports, which the COM runtime looks up by name.
extern "C" {
__attribute__((visibility("default"))) platform::HRESULT DllGetClassObject(
    platform::REFCLSID rclsid, platform::REFIID riid, void** ppv);
__attribute__((visibility("default"))) platform::HRESULT DllCanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetClassObject(
    platform::REFCLSID rclsid, platform::REFIID riid, void** ppv) {
    if (!ppv)
        return platform::E_POINTER;
    *ppv = nullptr;
    if (rclsid != kovex::CLSID_PanoxExternal)
        return platform::CLASS_E_CLASSNOTAVAILABLE;
    return kovex::detail::g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllCanUnloadNow() {
    return kovex::detail::ServerInUse() ? platform::S_FALSE : platform::S_OK;
}
