// The power interface over the graphics driver's policies in machine.db.
//
// Handles are the object's own: each PowerApiOpen gives a new one, valid on this object until it
// is closed. The policies themselves belong to the machine, so every object and every process
// sees the latest write.

#include "power_object.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/graphics_driver.h"
#include "server_counts.h"

namespace kovex::detail {

namespace {

using platform::graphics::Method;
using platform::graphics::Policy;
using platform::graphics::PolicySettings;

// Every capability bit this object reports; GetPowerConsCaps answers it whole once the handle is
// open and no error is injected for Method::Caps.
constexpr DWORD kAllCaps = PANOX_CAPS_ZORBE | PANOX_CAPS_GLIMR | PANOX_CAPS_LUXA;
// Get and Set copy size bytes to or from a buffer of this many DWORDs, so each size in
// kPolicyInfos must fit in it.
constexpr DWORD kMaxDataWords = 5;

// One policy as the interface names it: a call must give the id, the GUID and the byte size of the
// same entry, and policy selects the driver's setting to read or write.
struct PolicyInfo {
    DWORD id;
    const platform::GUID* guid;
    DWORD size;
    Policy policy;
};

// Check searches this table in order and takes the first entry whose id, GUID and size all match
// the call.
constexpr PolicyInfo kPolicyInfos[] = {
    {PANOX_POLICY_ZORBE, &GUID_PANOX_POLICY_ZORBE, PANOX_ZORBE_SIZE, Policy::Zorbe},
    {PANOX_POLICY_GLIMR, &GUID_PANOX_POLICY_GLIMR, PANOX_GLIMR_SIZE, Policy::Glimr},
    {PANOX_POLICY_LUXA, &GUID_PANOX_POLICY_LUXA, PANOX_LUXA_SIZE, Policy::Luxa},
};

// Handles are unique in the process, so that a handle of one object never works on another.
std::atomic<DWORD> g_nextHandle{0x100};

// Stores word in *error when the caller gave one and returns hr, so one return answers both the
// error word and the HRESULT.
HRESULT Answer(DWORD* error, DWORD word, HRESULT hr) {
    if (error)
        *error = word;
    return hr;
}

HRESULT Failed(DWORD* error, DWORD word) {
    return Answer(error, word, platform::E_FAIL);
}

// The policy's data as the interface carries them.
void ToWords(const PolicyInfo& info, const PolicySettings& settings, DWORD* words) {
    // Word 0 carries enabled for each policy; only Luxa uses word 1 and only Glimr uses word 3.
    // The other words keep what the buffer held, which GetPowerPolicy zeroes; Glimr enabled at
    // level 2 becomes {1, 0, 0, 2, 0}.
    words[0] = settings.enabled ? 1 : 0;
    if (info.policy == Policy::Luxa)
        words[1] = settings.second ? 1 : 0;
    if (info.policy == Policy::Glimr)
        words[3] = settings.level;
}

PolicySettings FromWords(const PolicyInfo& info, const DWORD* words) {
    PolicySettings settings;
    // Words a policy does not use are ignored: Zorbe given {1, 1, 1, 1, 1} reads as enabled, with
    // second off and level 0.
    settings.enabled = words[0] != 0;
    settings.second = info.policy == Policy::Luxa && words[1] != 0;
    settings.level = info.policy == Policy::Glimr ? words[3] : 0;
    return settings;
}

// Starts with one reference and is deleted by Release at zero; the private destructor keeps other
// code from deleting it. Construction and destruction are counted as server objects, and
// m_handles, guarded by m_mutex, holds the handles this object opened and has not closed.
class PowerObject final : public IPanoxPower {
  public:
    PowerObject() { ObjectCreated(); }
    PowerObject(const PowerObject&) = delete;
    PowerObject& operator=(const PowerObject&) = delete;

    HRESULT QueryInterface(platform::REFIID riid, void** ppv) override {
        if (!ppv)
            return platform::E_POINTER;
        if (riid == platform::IID_IUnknown || riid == IID_IPanoxPower) {
            // Adds the reference the caller now holds; CreatePowerObject relies on it to keep the
            // object alive after dropping its own.
            AddRef();
            *ppv = static_cast<IPanoxPower*>(this);
            return platform::S_OK;
        }
        *ppv = nullptr;
        return platform::E_NOINTERFACE;
    }
    platform::ULONG AddRef() override { return ++m_refs; }
    platform::ULONG Release() override {
        // The decremented value is read once, so only the caller whose decrement reaches 0 deletes
        // the object, even when threads release at once.
        platform::ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

    // The tests call slots 3 to 19 through the table by index and expect E_NOTIMPL from each.
    HRESULT Reserved3() override { return platform::E_NOTIMPL; }
    HRESULT Reserved4() override { return platform::E_NOTIMPL; }
    HRESULT Reserved5() override { return platform::E_NOTIMPL; }
    HRESULT Reserved6() override { return platform::E_NOTIMPL; }
    HRESULT Reserved7() override { return platform::E_NOTIMPL; }
    HRESULT Reserved8() override { return platform::E_NOTIMPL; }
    HRESULT Reserved9() override { return platform::E_NOTIMPL; }
    HRESULT Reserved10() override { return platform::E_NOTIMPL; }
    HRESULT Reserved11() override { return platform::E_NOTIMPL; }
    HRESULT Reserved12() override { return platform::E_NOTIMPL; }
    HRESULT Reserved13() override { return platform::E_NOTIMPL; }
    HRESULT Reserved14() override { return platform::E_NOTIMPL; }
    HRESULT Reserved15() override { return platform::E_NOTIMPL; }
    HRESULT Reserved16() override { return platform::E_NOTIMPL; }
    HRESULT Reserved17() override { return platform::E_NOTIMPL; }
    HRESULT Reserved18() override { return platform::E_NOTIMPL; }
    HRESULT Reserved19() override { return platform::E_NOTIMPL; }

    HRESULT PowerApiOpen(DWORD* handle, DWORD* error) override {
        if (!handle || !error)
            return Answer(error, PANOX_ERROR_INVALID_PARAMETER, platform::E_POINTER);
        *handle = 0;
        // The handle was zeroed before this check, so a refused open leaves 0 there and takes no
        // number from g_nextHandle.
        if (DWORD injected = platform::graphics::InjectedError(Method::Open))
            return Failed(error, injected);
        // The counter is shared by all objects and atomic, so it needs no lock; m_mutex is taken
        // only for the insert.
        DWORD opened = g_nextHandle++;
        std::lock_guard lock(m_mutex);
        m_handles.insert(opened);
        *handle = opened;
        return Answer(error, PANOX_ERROR_NONE, platform::S_OK);
    }

    HRESULT PowerApiClose(DWORD handle, DWORD* error) override {
        if (!error)
            return platform::E_POINTER;
        // An unknown or already closed handle is refused before any injected error is looked up.
        if (!IsOpen(handle))
            return Answer(error, PANOX_ERROR_INVALID_HANDLE, platform::E_HANDLE);
        // Returning before the erase keeps the handle open, so a later close can still succeed.
        if (DWORD injected = platform::graphics::InjectedError(Method::Close))
            return Failed(error, injected);
        std::lock_guard lock(m_mutex);
        m_handles.erase(handle);
        return Answer(error, PANOX_ERROR_NONE, platform::S_OK);
    }

    HRESULT GetPowerConsCaps(DWORD handle, DWORD* capabilities, DWORD* error) override {
        if (!capabilities || !error)
            return Answer(error, PANOX_ERROR_INVALID_PARAMETER, platform::E_POINTER);
        *capabilities = 0;
        // *capabilities was zeroed first, so both failures below leave 0 there.
        if (!IsOpen(handle))
            return Answer(error, PANOX_ERROR_INVALID_HANDLE, platform::E_HANDLE);
        if (DWORD injected = platform::graphics::InjectedError(Method::Caps))
            return Failed(error, injected);
        *capabilities = kAllCaps;
        return Answer(error, PANOX_ERROR_NONE, platform::S_OK);
    }

    HRESULT GetPowerPolicy(DWORD handle, DWORD policyId, const platform::GUID* policy, DWORD size,
                           void* data, DWORD* error) override {
        const PolicyInfo* info = nullptr;
        // Check returns 0 with info set only when the handle is open and id, GUID and size name
        // one table entry; otherwise its answer is returned as is.
        if (HRESULT hr = Check(handle, policyId, policy, size, data, error, &info); hr != 0)
            return hr;
        if (DWORD injected = platform::graphics::InjectedError(Method::GetPolicy, info->policy))
            return Failed(error, injected);
        // The settings are read from the driver on each call, so a write made through another
        // object shows at once; a read that yields nothing answers PANOX_ERROR_DEVICE.
        auto settings = platform::graphics::ReadPolicy(info->policy);
        if (!settings)
            return Failed(error, PANOX_ERROR_DEVICE);
        // Zeroed so that words the policy does not carry reach the caller as 0.
        DWORD words[kMaxDataWords] = {};
        ToWords(*info, *settings, words);
        // Copies only size bytes, so the caller's buffer past the policy's size is left untouched.
        std::memcpy(data, words, size);
        return Answer(error, PANOX_ERROR_NONE, platform::S_OK);
    }

    HRESULT SetPowerPolicy(DWORD handle, DWORD policyId, const platform::GUID* policy, DWORD size,
                           void* data, DWORD* error) override {
        const PolicyInfo* info = nullptr;
        if (HRESULT hr = Check(handle, policyId, policy, size, data, error, &info); hr != 0)
            return hr;
        if (DWORD injected = platform::graphics::InjectedError(Method::SetPolicy, info->policy))
            return Failed(error, injected);
        // Zeroed so that words past size read as 0 in FromWords.
        DWORD words[kMaxDataWords] = {};
        std::memcpy(words, data, size);
        // The driver is written only after the checks and the injection passed, so a refused call
        // changes nothing.
        if (!platform::graphics::WritePolicy(info->policy, FromWords(*info, words)))
            return Failed(error, PANOX_ERROR_DEVICE);
        return Answer(error, PANOX_ERROR_NONE, platform::S_OK);
    }

  private:
    ~PowerObject() { ObjectDestroyed(); }

    // Takes m_mutex itself, so it must not be called while the mutex is held.
    bool IsOpen(DWORD handle) {
        std::lock_guard lock(m_mutex);
        return m_handles.count(handle) != 0;
    }

    // The arguments of a policy call: 0 when they belong together, else the failure to answer.
    HRESULT Check(DWORD handle, DWORD policyId, const platform::GUID* policy, DWORD size,
                  const void* data, DWORD* error, const PolicyInfo** info) {
        // Null pointers come first, then the handle, then the table: a missing GUID answers
        // E_POINTER even on a closed handle.
        if (!policy || !data || !error)
            return Answer(error, PANOX_ERROR_INVALID_PARAMETER, platform::E_POINTER);
        if (!IsOpen(handle))
            return Answer(error, PANOX_ERROR_INVALID_HANDLE, platform::E_HANDLE);
        for (const auto& candidate : kPolicyInfos) {
            // All three must match one entry: Luxa's id with Zorbe's GUID finds none and answers
            // E_INVALIDARG.
            if (candidate.id == policyId && *candidate.guid == *policy && candidate.size == size) {
                *info = &candidate;
                return 0;
            }
        }
        return Answer(error, PANOX_ERROR_INVALID_PARAMETER, platform::E_INVALIDARG);
    }

    // Starts at 1 for the reference the creator holds.
    std::atomic<platform::ULONG> m_refs{1};
    std::mutex m_mutex;
    // Handles opened on this object and not yet closed; guarded by m_mutex.
    std::set<DWORD> m_handles;
};

}  // namespace

// The object starts with one reference and QueryInterface adds the caller's; this Release drops
// the first, so on success the caller holds the only reference and on failure the object is
// deleted.
HRESULT CreatePowerObject(platform::REFIID riid, void** ppv) {
    auto* object = new PowerObject;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

}  // namespace kovex::detail
