// The COM runtime: apartments per thread, classes under HKEY_CLASSES_ROOT and in-process servers
// loaded through the module table, with the graphics driver's server as the class.

#include "platform/com.h"

#include <gtest/gtest.h>

#include <thread>

#include "com_classes.h"
#include "kovex/PanoxExternal.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ComTest, unit);

namespace platform {
namespace {

// The file path written into the server's registration; its file name is what the withholding test
// names.
constexpr wchar_t kServerPath[] = L"C:\\WINDOWS\\system32\\Kovexext.dll";

// A server that is no COM server: the module tests' library has no DllGetClassObject.
constexpr CLSID kNoFactoryClass{
    0x0C0FFEE0, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
// Registered below with a path but no library, so loading its server fails; the three test classes
// differ only in their first field.
constexpr CLSID kMissingFileClass{
    0x0C0FFEE1, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
// Never registered; also preset as the output of CLSIDFromProgID so a test can see it overwritten.
constexpr CLSID kUnknownClass{
    0x0C0FFEE2, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// A machine with the graphics driver's server registered, run as the service account.
class ComTest : public ::testing::Test {
  protected:
    // Switches to the service account, then registers the server's ProgID and class on the test's
    // machine, so each test starts with one registered class.
    void SetUp() override {
        ASSERT_TRUE(RunAsServiceAccount());
        testing::RegisterInprocServer(kovex::kPanoxProgId, kovex::CLSID_PanoxExternal, kServerPath,
                                      KOVEXEXT_LIBRARY);
    }

    // Creates the server's object on the calling thread, which must use COM.
    static HRESULT Create(kovex::IPanoxPower** power, DWORD context = CLSCTX_SERVER) {
        // Returns CoCreateInstance's result unchanged; the tests rely on *power being null when it
        // fails.
        return CoCreateInstance(kovex::CLSID_PanoxExternal, nullptr, context,
                                kovex::IID_IPanoxPower, reinterpret_cast<void**>(power));
    }

    testing::TempMachine m_machine;
};

// Steps run in order on one thread: the first call succeeds, a repeat in the same model gives
// S_FALSE, a call in the other model is refused with RPC_E_CHANGED_MODE.
TEST_F(ComTest, CountsEachThreadsInitialisationsInOneModel) {
    struct Step {
        DWORD model;
        HRESULT expected;
    };
    // clang-format off
    const Step steps[] = {
        {COINIT_MULTITHREADED,     S_OK},
        {COINIT_MULTITHREADED,     S_FALSE},
        {COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
        {COINIT_MULTITHREADED,     S_FALSE},
    };
    // clang-format on
    for (const auto& step : steps) {
        // Labels any failure with the model being tried.
        SCOPED_TRACE(step.model);
        EXPECT_EQ(CoInitializeEx(nullptr, step.model), step.expected);
    }
    // Three successes, three matching calls: the refused one is not counted.
    for (int i = 0; i < 3; ++i) {
        kovex::IPanoxPower* power = nullptr;
        // Each pass creates while at least one initialisation is still counted, then removes one.
        ASSERT_EQ(Create(&power), S_OK) << "before CoUninitialize " << i;
        power->Release();
        CoUninitialize();
    }
    kovex::IPanoxPower* power = nullptr;
    EXPECT_EQ(Create(&power), CO_E_NOTINITIALIZED);
    EXPECT_EQ(power, nullptr);
    // Once left, the thread may choose the other model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}

TEST_F(ComTest, TwoThreadsUseCOMInDifferentModels) {
    // Each thread joins COM in one model, tries the other (refused), creates an object, then
    // leaves COM once.
    auto use = [](DWORD model, DWORD other, HRESULT* initialised, HRESULT* changed,
                  HRESULT* created) {
        *initialised = CoInitializeEx(nullptr, model);
        *changed = CoInitializeEx(nullptr, other);
        kovex::IPanoxPower* power = nullptr;
        *created = Create(&power);
        if (power)
            power->Release();
        CoUninitialize();
    };
    // Each thread writes only its own row, and the rows are read only after both joins.
    HRESULT results[2][3] = {};
    std::thread multi(use, COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, &results[0][0],
                      &results[0][1], &results[0][2]);
    std::thread single(use, COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, &results[1][0],
                       &results[1][1], &results[1][2]);
    multi.join();
    single.join();
    for (const auto& result : results) {
        EXPECT_EQ(result[0], S_OK);
        EXPECT_EQ(result[1], RPC_E_CHANGED_MODE);
        EXPECT_EQ(result[2], S_OK);
    }
    // This thread never joined COM.
    kovex::IPanoxPower* power = nullptr;
    EXPECT_EQ(Create(&power), CO_E_NOTINITIALIZED);
}

TEST_F(ComTest, RefusesAReservedArgument) {
    int reserved = 0;
    // A non-null reserved argument is refused and does not initialise the thread, as the next
    // creation shows.
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    kovex::IPanoxPower* power = nullptr;
    EXPECT_EQ(Create(&power), CO_E_NOTINITIALIZED);
    CoUninitialize();  // on a thread without COM: nothing happens
    // S_OK rather than S_FALSE shows the refused call left nothing to count.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST_F(ComTest, FindsAClassByItsProgIdWithoutInitialisation) {
    // Writes a CLSID value that is not a GUID, so its ProgID exists but cannot be converted.
    testing::SetClassesValue(L"Broken.Class\\CLSID", L"not a guid");
    struct Case {
        const wchar_t* progId;
        HRESULT expected;
        CLSID clsid;
    };
    // clang-format off
    const Case cases[] = {
        {L"Kovexext.PanoxExternal", S_OK,             kovex::CLSID_PanoxExternal},
        {L"KOVEXEXT.panoxexternal", S_OK,             kovex::CLSID_PanoxExternal},
        {L"Kovexext.Missing",       CO_E_CLASSSTRING, GUID_NULL},
        {L"Broken.Class",           CO_E_CLASSSTRING, GUID_NULL},
        {L"",                       CO_E_CLASSSTRING, GUID_NULL},
        // A ProgID is one key: a path through it reaches nothing.
        {L"CLSID\\{AAE76388-73CD-4FA8-8446-1357B153664B}\\..", CO_E_CLASSSTRING, GUID_NULL},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.progId));
        // Every failing case expects GUID_NULL, so a failure must also overwrite this preset.
        CLSID clsid = kUnknownClass;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.expected);
        EXPECT_EQ(clsid, c.clsid);
    }
    // A null ProgID or a null output is refused before any lookup.
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(kovex::kPanoxProgId, nullptr), E_INVALIDARG);
}

TEST_F(ComTest, ReportsWhyAnObjectCannotBeCreated) {
    // The same library path pattern as the driver's server, but its library serves no class.
    testing::RegisterInprocServer(L"Test.NoFactory", kNoFactoryClass,
                                  L"C:\\WINDOWS\\system32\\nofactory.dll", MODULES_TEST_LIBRARY);
    testing::RegisterInprocServer(L"Test.MissingFile", kMissingFileClass,
                                  L"C:\\WINDOWS\\system32\\missing.dll");
    struct Case {
        const char* what;
        CLSID clsid;
        DWORD context;
        IID iid;
        HRESULT expected;
    };
    // clang-format off
    const Case cases[] = {
        {"an unregistered class", kUnknownClass,              CLSCTX_SERVER,        kovex::IID_IPanoxPower, REGDB_E_CLASSNOTREG},
        {"no in-process context", kovex::CLSID_PanoxExternal, CLSCTX_LOCAL_SERVER,  kovex::IID_IPanoxPower, REGDB_E_CLASSNOTREG},
        {"a missing server file", kMissingFileClass,          CLSCTX_SERVER,        IID_IUnknown,           HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"a library that serves no class", kNoFactoryClass,   CLSCTX_INPROC_SERVER, IID_IUnknown,           CO_E_ERRORINDLL},
        {"an interface it lacks", kovex::CLSID_PanoxExternal, CLSCTX_SERVER,        IID_IClassFactory,      E_NOINTERFACE},
    };
    // clang-format on
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to a non-null address so each failure must visibly write nullptr.
        void* object = &m_machine;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, c.iid, &object), c.expected);
        EXPECT_EQ(object, nullptr);
    }
    CoUninitialize();
}

TEST_F(ComTest, AServerThatIsWithheldCannotBeLoaded) {
    // Withholding by file name makes a registered server fail to load as if its file were missing.
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_modules", L"Kovexext.dll"));
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    kovex::IPanoxPower* power = nullptr;
    EXPECT_EQ(Create(&power), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    CoUninitialize();
}

TEST_F(ComTest, RefusesAggregation) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    kovex::IPanoxPower* outer = nullptr;
    ASSERT_EQ(Create(&outer), S_OK);
    void* object = nullptr;
    // A non-null outer object asks for aggregation, which the class refuses.
    EXPECT_EQ(
        CoCreateInstance(kovex::CLSID_PanoxExternal, outer, CLSCTX_SERVER, IID_IUnknown, &object),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    outer->Release();
    CoUninitialize();
}

TEST_F(ComTest, AnObjectLivesUntilItsLastReleaseEvenAfterCOMEnds) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    kovex::IPanoxPower* power = nullptr;
    ASSERT_EQ(Create(&power), S_OK);
    IUnknown* unknown = nullptr;
    // Create gives one reference and QueryInterface a second, so AddRef returns 3, and the two
    // releases bring it back to 1.
    ASSERT_EQ(power->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(power->AddRef(), 3u);
    EXPECT_EQ(power->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    // The server keeps its code while it has an object, so the object still answers.
    CoUninitialize();
    DWORD handle = 0;
    // 99 is preset so the call must write 0 for the check to pass.
    DWORD error = 99;
    EXPECT_EQ(power->PowerApiOpen(&handle, &error), S_OK);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(power->PowerApiClose(handle, &error), S_OK);
    // The last reference goes to 0, releasing the object.
    EXPECT_EQ(power->Release(), 0u);
    // The next use of COM loads the server again.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(Create(&power), S_OK);
    power->Release();
    CoUninitialize();
}

}  // namespace
}  // namespace platform
