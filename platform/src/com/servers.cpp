// CoCreateInstance and the process's table of loaded in-process servers.

#include <map>
#include <string>
#include <utility>

#include "class_registry.h"
#include "com_state.h"
#include "platform/com.h"
#include "platform/modules.h"
#include "platform/text.h"

namespace platform {

namespace {

struct LoadedServer {
    HMODULE module = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;  // null: the server never says it may go
};

// By upper-cased Windows path; guarded by ComLock().
std::map<std::wstring, LoadedServer>& Servers() {
    // Never destroyed: threads may leave COM while the process ends.
    static auto* servers = new std::map<std::wstring, LoadedServer>;
    return *servers;
}

// The server at path, loaded once for the process. The calling thread uses COM, so the server
// stays loaded until it has left COM again.
HRESULT LoadServer(const std::wstring& path, LoadedServer* out) {
    std::lock_guard lock(detail::ComLock());
    auto& servers = Servers();
    std::wstring key = Upcase(path);
    if (auto it = servers.find(key); it != servers.end()) {
        *out = it->second;
        return S_OK;
    }
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    LoadedServer server;
    server.module = module;
    server.getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    server.canUnloadNow =
        reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    if (!server.getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    servers.emplace(std::move(key), server);
    *out = server;
    return S_OK;
}

}  // namespace

namespace detail {

std::vector<HMODULE> TakeUnloadableServers() {
    std::vector<HMODULE> unloadable;
    auto& servers = Servers();
    for (auto it = servers.begin(); it != servers.end();) {
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            unloadable.push_back(it->second.module);
            it = servers.erase(it);
        } else {
            ++it;
        }
    }
    return unloadable;
}

}  // namespace detail

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD clsContext, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!detail::ThreadUsesCom())
        return CO_E_NOTINITIALIZED;
    if (!(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    auto path = detail::InprocServerOf(rclsid);
    if (!path)
        return REGDB_E_CLASSNOTREG;
    LoadedServer server;
    if (HRESULT hr = LoadServer(*path, &server); FAILED(hr))
        return hr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        server.getClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    void* object = nullptr;
    hr = factory->CreateInstance(pUnkOuter, riid, &object);
    factory->Release();
    if (FAILED(hr))
        return hr;
    if (!object)
        return E_UNEXPECTED;
    *ppv = object;
    return hr;
}

}  // namespace platform
