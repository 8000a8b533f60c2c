// The graphics driver's COM server through the COM runtime: the power interface's slots, its
// policies kept in machine.db, its handles and argument checks, and the injected error words.

#include <gtest/gtest.h>

#include <cstring>

#include "com_classes.h"
#include "kovex/PanoxExternal.h"
#include "platform/graphics_driver.h"
#include "platform/identity.h"
#include "platform/modules.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PanoxExternalTest, unit);

namespace kovex {
namespace {

using namespace platform;
using graphics::Method;
using graphics::Policy;
using graphics::PolicySettings;

// One policy's arguments as the tests pass them, with a name for SCOPED_TRACE.
struct PolicyCall {
    const char* name;
    DWORD id;
    const GUID* guid;
    DWORD size;
    Policy policy;
};

const PolicyCall kZorbe{"Zorbe", PANOX_POLICY_ZORBE, &GUID_PANOX_POLICY_ZORBE, PANOX_ZORBE_SIZE,
                        Policy::Zorbe};
const PolicyCall kGlimr{"Glimr", PANOX_POLICY_GLIMR, &GUID_PANOX_POLICY_GLIMR, PANOX_GLIMR_SIZE,
                        Policy::Glimr};
const PolicyCall kLuxa{"Luxa", PANOX_POLICY_LUXA, &GUID_PANOX_POLICY_LUXA, PANOX_LUXA_SIZE,
                       Policy::Luxa};

// A machine with the server registered, a thread in COM and one object with an open handle.
class PanoxExternalTest : public ::testing::Test {
  protected:
    // The server is registered before COM starts on this thread, and the handle opened here on
    // m_power is what most tests pass.
    void SetUp() override {
        ASSERT_TRUE(RunAsServiceAccount());
        platform::testing::RegisterInprocServer(kPanoxProgId, CLSID_PanoxExternal,
                                                L"C:\\WINDOWS\\system32\\Kovexext.dll",
                                                KOVEXEXT_LIBRARY);
        // Paired with CoUninitialize in TearDown.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        m_power = NewObject();
        ASSERT_NE(m_power, nullptr);
        // Starts at 1 so that the check below sees the open write 0.
        DWORD error = 1;
        ASSERT_EQ(m_power->PowerApiOpen(&m_handle, &error), S_OK);
        ASSERT_EQ(error, 0u);
    }
    void TearDown() override {
        // A test that releases m_power itself sets it to null, so it is not released twice.
        if (m_power)
            m_power->Release();
        CoUninitialize();
    }

    // Uses EXPECT rather than ASSERT because it returns a value; callers check the pointer
    // themselves.
    static IPanoxPower* NewObject() {
        IPanoxPower* power = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_PanoxExternal, nullptr, CLSCTX_SERVER, IID_IPanoxPower,
                                   reinterpret_cast<void**>(&power)),
                  S_OK);
        return power;
    }

    // Both pass the policy's own id, GUID and size, so only an injected error or a driver failure
    // can refuse them.
    HRESULT Get(const PolicyCall& policy, DWORD* words, DWORD* error) {
        return m_power->GetPowerPolicy(m_handle, policy.id, policy.guid, policy.size, words, error);
    }
    HRESULT Set(const PolicyCall& policy, DWORD* words, DWORD* error) {
        return m_power->SetPowerPolicy(m_handle, policy.id, policy.guid, policy.size, words, error);
    }

    platform::testing::TempMachine m_machine;
    IPanoxPower* m_power = nullptr;
    DWORD m_handle = 0;
};

// The slot of the interface's table at index, called as the graphics agent calls it.
template <class Function>
Function Slot(IPanoxPower* power, int index) {
    // The object's first word points to its table of functions, so index counts from the table's
    // start, with the three IUnknown methods at 0 to 2.
    void** table = *reinterpret_cast<void***>(power);
    return reinterpret_cast<Function>(table[index]);
}

// Calls go through the table as plain function pointers with the object as first argument, so the
// test checks the table layout rather than the C++ names.
TEST_F(PanoxExternalTest, Slots3To19AnswerNotImplementedAndSlot20Opens) {
    using Reserved = HRESULT (*)(IPanoxPower*);
    for (int slot = 3; slot <= 19; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Slot<Reserved>(m_power, slot)(m_power), E_NOTIMPL);
    }
    using Open = HRESULT (*)(IPanoxPower*, DWORD*, DWORD*);
    DWORD handle = 0;
    DWORD error = 1;
    EXPECT_EQ(Slot<Open>(m_power, 20)(m_power, &handle, &error), S_OK);
    EXPECT_EQ(error, 0u);
    // A second open on the same object gives a new number.
    EXPECT_NE(handle, m_handle);
    using Close = HRESULT (*)(IPanoxPower*, DWORD, DWORD*);
    EXPECT_EQ(Slot<Close>(m_power, 21)(m_power, handle, &error), S_OK);
    using Caps = HRESULT (*)(IPanoxPower*, DWORD, DWORD*, DWORD*);
    DWORD caps = 0;
    EXPECT_EQ(Slot<Caps>(m_power, 22)(m_power, m_handle, &caps, &error), S_OK);
    EXPECT_EQ(caps, PANOX_CAPS_ZORBE | PANOX_CAPS_GLIMR | PANOX_CAPS_LUXA);
}

TEST_F(PanoxExternalTest, AFreshMachineHasZorbeOnLuxaOffAndGlimrAtLevel2) {
    // clang-format off
    const struct { const PolicyCall& policy; DWORD words[5]; } cases[] = {
        {kZorbe, {1}},
        {kLuxa,  {0, 0, 0, 0, 0}},
        {kGlimr, {1, 0, 0, 2, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy.name);
        // Prefilled with 7 to catch words written past the policy's size.
        DWORD words[5] = {7, 7, 7, 7, 7};
        DWORD error = 1;
        ASSERT_EQ(Get(c.policy, words, &error), S_OK);
        EXPECT_EQ(error, 0u);
        // Compares only the policy's size in bytes, so for Zorbe only word 0 is compared.
        EXPECT_EQ(std::memcmp(words, c.words, c.policy.size), 0);
        // Nothing is written past the policy's size.
        if (c.policy.size == PANOX_ZORBE_SIZE) {
            // Word 1 lies past Zorbe's data and must still hold 7.
            EXPECT_EQ(words[1], 7u);
        }
    }
}

TEST_F(PanoxExternalTest, APolicyWrittenIsKeptForEveryObjectAndTheMachine) {
    DWORD error = 1;
    // Word 3 carries Glimr's level and word 1 Luxa's second flag; the other words are ignored on
    // write.
    DWORD glimr[5] = {1, 0, 0, 16, 0};
    DWORD luxa[5] = {0, 1, 0, 0, 0};
    DWORD zorbe[1] = {0};
    ASSERT_EQ(Set(kGlimr, glimr, &error), S_OK);
    ASSERT_EQ(Set(kLuxa, luxa, &error), S_OK);
    ASSERT_EQ(Set(kZorbe, zorbe, &error), S_OK);
    // Read straight from the driver, showing the interface wrote the machine's settings.
    EXPECT_EQ(graphics::ReadPolicy(Policy::Glimr), (PolicySettings{true, false, 16}));
    EXPECT_EQ(graphics::ReadPolicy(Policy::Luxa), (PolicySettings{false, true, 0}));
    EXPECT_EQ(graphics::ReadPolicy(Policy::Zorbe), (PolicySettings{false, false, 0}));

    // A write outside the interface, which the second object must then see.
    ASSERT_TRUE(graphics::WritePolicy(Policy::Zorbe, {true, false, 0}));
    IPanoxPower* other = NewObject();
    ASSERT_NE(other, nullptr);
    DWORD handle = 0;
    ASSERT_EQ(other->PowerApiOpen(&handle, &error), S_OK);
    DWORD words[5] = {};
    ASSERT_EQ(other->GetPowerPolicy(handle, kZorbe.id, kZorbe.guid, kZorbe.size, words, &error),
              S_OK);
    EXPECT_EQ(words[0], 1u);
    // A handle belongs to the object that opened it.
    EXPECT_EQ(other->PowerApiClose(m_handle, &error), E_HANDLE);
    EXPECT_EQ(error, PANOX_ERROR_INVALID_HANDLE);
    EXPECT_EQ(other->PowerApiClose(handle, &error), S_OK);
    other->Release();
}

TEST_F(PanoxExternalTest, RefusesArgumentsThatDoNotBelongTogether) {
    // Opened then closed, so it names a handle that existed once.
    DWORD closed = 0;
    DWORD error = 0;
    ASSERT_EQ(m_power->PowerApiOpen(&closed, &error), S_OK);
    ASSERT_EQ(m_power->PowerApiClose(closed, &error), S_OK);
    struct Case {
        const char* what;
        DWORD handle;
        DWORD id;
        const GUID* guid;
        DWORD size;
        HRESULT expected;
        DWORD error;
    };
    // clang-format off
    const Case cases[] = {
        {"a closed handle",      closed,   PANOX_POLICY_ZORBE, &GUID_PANOX_POLICY_ZORBE, 4,  E_HANDLE,     PANOX_ERROR_INVALID_HANDLE},
        {"a handle never given", 0,        PANOX_POLICY_ZORBE, &GUID_PANOX_POLICY_ZORBE, 4,  E_HANDLE,     PANOX_ERROR_INVALID_HANDLE},
        {"another policy's id",  m_handle, PANOX_POLICY_LUXA,  &GUID_PANOX_POLICY_ZORBE, 4,  E_INVALIDARG, PANOX_ERROR_INVALID_PARAMETER},
        {"an unknown id",        m_handle, 4,                  &GUID_PANOX_POLICY_ZORBE, 4,  E_INVALIDARG, PANOX_ERROR_INVALID_PARAMETER},
        {"a short buffer",       m_handle, PANOX_POLICY_GLIMR, &GUID_PANOX_POLICY_GLIMR, 4,  E_INVALIDARG, PANOX_ERROR_INVALID_PARAMETER},
        {"a long buffer",        m_handle, PANOX_POLICY_ZORBE, &GUID_PANOX_POLICY_ZORBE, 20, E_INVALIDARG, PANOX_ERROR_INVALID_PARAMETER},
        {"no GUID",              m_handle, PANOX_POLICY_ZORBE, nullptr,                  4,  E_POINTER,    PANOX_ERROR_INVALID_PARAMETER},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A Glimr write of these ones would set its level to 1; the checks after the loop show
        // none got through.
        DWORD words[5] = {1, 1, 1, 1, 1};
        // Reset before each call so the expected word must come from that call.
        error = 0;
        EXPECT_EQ(m_power->GetPowerPolicy(c.handle, c.id, c.guid, c.size, words, &error),
                  c.expected);
        EXPECT_EQ(error, c.error);
        error = 0;
        EXPECT_EQ(m_power->SetPowerPolicy(c.handle, c.id, c.guid, c.size, words, &error),
                  c.expected);
        EXPECT_EQ(error, c.error);
    }
    // Nothing was written.
    EXPECT_EQ(graphics::ReadPolicy(Policy::Zorbe), (PolicySettings{true, false, 0}));
    // Glimr still at level 2 shows that no Set reached the driver.
    EXPECT_EQ(graphics::ReadPolicy(Policy::Glimr), (PolicySettings{true, false, 2}));
}

TEST_F(PanoxExternalTest, ReportsTheErrorWordInjectedForAMethodAndPolicy) {
    // Injections are keyed by method and, optionally, policy; std::nullopt applies to each policy
    // of the method.
    ASSERT_TRUE(
        graphics::InjectError(Method::GetPolicy, Policy::Luxa, PANOX_ERROR_POLICY_NOT_SUPPORTED));
    ASSERT_TRUE(graphics::InjectError(Method::SetPolicy, std::nullopt, 5));
    // The writing Glimr case expects 7, so this Glimr entry takes precedence over the word 5 given
    // for any policy.
    ASSERT_TRUE(graphics::InjectError(Method::SetPolicy, Policy::Glimr, 7));
    ASSERT_TRUE(graphics::InjectError(Method::Caps, std::nullopt, 9));
    struct Case {
        const char* what;
        const PolicyCall& policy;
        bool write;
        HRESULT expected;
        DWORD error;
    };
    // clang-format off
    const Case cases[] = {
        {"reading Luxa",    kLuxa,  false, E_FAIL, PANOX_ERROR_POLICY_NOT_SUPPORTED},
        {"reading Zorbe",   kZorbe, false, S_OK,   0},
        {"reading Glimr",   kGlimr, false, S_OK,   0},
        {"writing Zorbe",   kZorbe, true,  E_FAIL, 5},
        {"writing Luxa",    kLuxa,  true,  E_FAIL, 5},
        {"writing Glimr",   kGlimr, true,  E_FAIL, 7},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD words[5] = {};
        DWORD error = 0;
        EXPECT_EQ(c.write ? Set(c.policy, words, &error) : Get(c.policy, words, &error),
                  c.expected);
        EXPECT_EQ(error, c.error);
    }
    // Prefilled with 1 to show the failed call zeroes it.
    DWORD caps = 1;
    DWORD error = 0;
    EXPECT_EQ(m_power->GetPowerConsCaps(m_handle, &caps, &error), E_FAIL);
    EXPECT_EQ(error, 9u);
    EXPECT_EQ(caps, 0u);

    // The word 0 takes one injection away; clearing takes them all.
    ASSERT_TRUE(graphics::InjectError(Method::SetPolicy, Policy::Glimr, 0));
    // Injecting 0 removed only the Glimr entry, so the word 5 for any policy applies to Glimr
    // again.
    DWORD words[5] = {};
    EXPECT_EQ(Set(kGlimr, words, &error), E_FAIL);
    EXPECT_EQ(error, 5u);
    // Clearing also removes the GetPolicy and Caps entries, so both calls below succeed.
    ASSERT_TRUE(graphics::ClearInjectedErrors());
    EXPECT_EQ(Set(kGlimr, words, &error), S_OK);
    EXPECT_EQ(Get(kLuxa, words, &error), S_OK);
}

TEST_F(PanoxExternalTest, OpeningReportsAnInjectedRefusalWithoutAHandle) {
    // clang-format off
    const DWORD refusals[] = {PANOX_ERROR_NOT_SUPPORTED, PANOX_ERROR_LOCKED, 3};
    // clang-format on
    for (DWORD refusal : refusals) {
        SCOPED_TRACE(refusal);
        // Each pass replaces the Open injection; 3 shows that any word is passed to the caller as
        // is.
        ASSERT_TRUE(graphics::InjectError(Method::Open, std::nullopt, refusal));
        // 77 shows that the failed open writes 0 into the handle.
        DWORD handle = 77;
        DWORD error = 0;
        EXPECT_EQ(m_power->PowerApiOpen(&handle, &error), E_FAIL);
        EXPECT_EQ(error, refusal);
        EXPECT_EQ(handle, 0u);
    }
    // A failed close keeps the handle open.
    ASSERT_TRUE(graphics::InjectError(Method::Close, std::nullopt, 4));
    DWORD error = 0;
    // The injected Close failure leaves m_handle open, so the close after clearing succeeds.
    EXPECT_EQ(m_power->PowerApiClose(m_handle, &error), E_FAIL);
    ASSERT_TRUE(graphics::ClearInjectedErrors());
    EXPECT_EQ(m_power->PowerApiClose(m_handle, &error), S_OK);
}

TEST_F(PanoxExternalTest, MayBeUnloadedOnlyWithoutObjectsOrLocks) {
    HMODULE server = LoadLibraryW(L"Kovexext.dll");
    ASSERT_NE(server, nullptr);
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(server, "DllCanUnloadNow"));
    auto getClass =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(server, "DllGetClassObject"));
    ASSERT_NE(canUnload, nullptr);
    ASSERT_NE(getClass, nullptr);
    // m_power is still alive, so the server reports itself in use.
    EXPECT_EQ(canUnload(), S_FALSE);
    m_power->Release();
    // Nulled so TearDown does not release it again.
    m_power = nullptr;
    EXPECT_EQ(canUnload(), S_OK);

    IClassFactory* factory = nullptr;
    // Any class id but CLSID_PanoxExternal is refused.
    EXPECT_EQ(getClass(GUID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClass(CLSID_PanoxExternal, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // Each reference to the factory counts as a live object, so holding it keeps the server.
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    // The factory's reference is gone, but the lock still holds the server.
    EXPECT_EQ(canUnload(), S_FALSE);
    // The factory is one static object for the process, so it still takes the unlock after its
    // Release.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnload(), S_OK);
    FreeLibrary(server);
}

}  // namespace
}  // namespace kovex
