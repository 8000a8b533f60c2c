// MirelCore and MirelPM against the real host, with the test plugin standing in for the power
// plugin: it records the parameter bytes that arrive and answers what each test scripts.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "host_process.h"
#include "mirel/plugin.h"
#include "mirel/pm.h"
#include "platform/base.h"
#include "platform/identity.h"
#include "temp_machine.h"
#include "test_labels.h"
#include "test_support.h"

PAVREL_SUITE_LABELS(ClientApply, process, threads);
PAVREL_SUITE_LABELS(ClientTest, process, threads);

namespace mirel::testing {
namespace {

// Each test gets a fresh host with the test plugin, a control connection, and an initialised
// client library.
class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::RunAsServiceAccount());
        m_host =
            std::make_unique<HostProcess>(std::vector<std::filesystem::path>{MIREL_TEST_PLUGIN});
        ASSERT_TRUE(m_host->Started()) << m_host->Log();
        m_control = m_host->Connect();
        ASSERT_EQ(Mirel_Initialize(), MIREL_OPERATION_SUCCESS);
    }
    // The abort handler is cleared so a handler set by one test cannot fire when a later test's
    // host stops.
    void TearDown() override { Mirel_SetAbortHandler(nullptr); }

    void Answer(std::string_view request, std::int32_t status, const std::vector<std::byte>& result,
                std::int32_t writeLen) {
        Script(m_control.Get(), request, status, result, writeLen);
    }
    // Fail scripts a failed status with no result bytes, so every out value the call writes comes
    // from the client library itself.
    void Fail(std::string_view request) { Answer(request, MIREL_OPERATION_FAIL, {}, -1); }
    // Bytes the plugin last received for the request; empty when the request never arrived.
    std::vector<std::byte> Sent(std::string_view request) {
        return LastParams(m_control.Get(), request);
    }

    platform::testing::TempMachine m_machine;
    std::unique_ptr<HostProcess> m_host;
    UniqueFd m_control;
};

// Initialize is already called in SetUp, so these two calls check that calling it again while
// connected still succeeds.
TEST_F(ClientTest, InitialiseIsIdempotent) {
    EXPECT_EQ(Mirel_Initialize(), MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Mirel_Initialize(), MIREL_OPERATION_SUCCESS);
}

TEST_F(ClientTest, IntegerResultsComeBackAndParametersArriveAsRecords) {
    Answer("GET_ACTIVE_SCHEME", 0, ToBytes(std::int32_t{3}), 4);
    int id = 0;
    EXPECT_EQ(Mirel_GetActivePwrScheme(&id), 0);
    EXPECT_EQ(id, 3);
    // GET_ACTIVE_SCHEME carries no parameters at all.
    EXPECT_TRUE(Sent("GET_ACTIVE_SCHEME").empty());

    Answer("QUERY_SCHEME", 0, ToBytes(std::int32_t{75}), 4);
    int value = 0;
    // The three arguments arrive packed into one PM_Variable_Data record, compared below with a
    // zero-initialised one byte for byte.
    EXPECT_EQ(Mirel_GetPwrVariable(2, 1, "CpuSpeed", &value), 0);
    EXPECT_EQ(value, 75);
    PM_Variable_Data expected{};
    expected.schemeID = 2;
    expected.ifAC = 1;
    std::strcpy(expected.valName, "CpuSpeed");
    EXPECT_EQ(Sent("QUERY_SCHEME"), ToBytes(expected));

    Answer("GET_SCHEME_VAR_OPT_VALUE", 0, ToBytes(std::int32_t{30}), 4);
    // The option value goes into the record's val field, with schemeID and ifAC left at zero.
    EXPECT_EQ(Mirel_GetPwrVariableOptValue("BacklightLevel", 4, &value), 0);
    EXPECT_EQ(value, 30);
    PM_Variable_Data option{};
    std::strcpy(option.valName, "BacklightLevel");
    option.val = 4;
    EXPECT_EQ(Sent("GET_SCHEME_VAR_OPT_VALUE"), ToBytes(option));

    Answer("GET_INT_FROM_CONFIG", 0, ToBytes(std::int32_t{2}), 4);
    EXPECT_EQ(Mirel_GetIntFromCfg(1, "UserSchemes.ini", "S-1-5-21-1", "Number", 7, &value), 0);
    EXPECT_EQ(value, 2);
    PM_Config_Data config{};
    config.kind = 1;
    std::strcpy(config.file, "UserSchemes.ini");
    std::strcpy(config.section, "S-1-5-21-1");
    std::strcpy(config.key, "Number");
    config.defaultValue = 7;
    EXPECT_EQ(Sent("GET_INT_FROM_CONFIG"), ToBytes(config));
}

// Whole records are compared with memcmp, so every byte, padding included, must make the round
// trip unchanged in both directions.
TEST_F(ClientTest, RecordsTravelByteForByte) {
    PM_Power_Scheme_Data_ALL scheme{};
    std::strcpy(scheme.name, "Class");
    std::strcpy(scheme.desc, "For lessons");
    scheme.id = 4;
    for (int i = 0; i < PM_ITEM_COUNT; ++i) {
        scheme.AC[i] = 100 + i;
        scheme.DC[i] = 200 + i;
    }
    scheme.IfShow = 1;
    Answer("QUERY_SCHEME_ALL", 0, ToBytes(scheme), sizeof(scheme));
    PM_Power_Scheme_Data_ALL got{};
    EXPECT_EQ(Mirel_GetPwrVariableAll(&got, 4), 0);
    EXPECT_EQ(std::memcmp(&got, &scheme, sizeof(scheme)), 0);
    // Only the 4-byte scheme id is sent to fetch a whole scheme.
    EXPECT_EQ(Sent("QUERY_SCHEME_ALL"), ToBytes(std::int32_t{4}));

    Answer("ADD_SCHEME_ALL", 0, ToBytes(std::int32_t{9}), 4);
    int newId = 0;
    EXPECT_EQ(Mirel_AddPwrSchemeAll(&scheme, &newId), 0);
    EXPECT_EQ(newId, 9);
    EXPECT_EQ(Sent("ADD_SCHEME_ALL"), ToBytes(scheme));

    // AUTORUN_PAVRA is answered with no result bytes; success depends only on the status.
    Answer("AUTORUN_PAVRA", 0, {}, -1);
    PM_AutoRun_Data autoRun{};
    autoRun.bAutoRun = 1;
    std::strcpy(autoRun.path, "C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe");
    EXPECT_EQ(Mirel_AutoRunPavra(&autoRun), 0);
    EXPECT_EQ(Sent("AUTORUN_PAVRA"), ToBytes(autoRun));

    PM_Battery_Info_Data battery{};
    battery.state = 2;
    battery.percent = 80;
    // Chemistry gets exactly four bytes and no terminator; the copy must still come back byte for
    // byte.
    std::memcpy(battery.Chemistry, "LION", 4);
    battery.ecWord[2] = 0xBEEF;
    Answer("GET_BATTERY_INFO", 0, ToBytes(battery), sizeof(battery));
    PM_Battery_Info_Data gotBattery{};
    EXPECT_EQ(Mirel_GetBatteryInfo(&gotBattery, 1), 0);
    EXPECT_EQ(std::memcmp(&gotBattery, &battery, sizeof(battery)), 0);
    EXPECT_EQ(Sent("GET_BATTERY_INFO"), ToBytes(std::int32_t{1}));
}

// Every getter is scripted to fail first; each call below must still overwrite its out value,
// which is set to something else beforehand so an untouched value would show.
TEST_F(ClientTest, OutValuesAreWrittenAlsoOnFailure) {
    for (const char* request :
         {"GET_ACTIVE_SCHEME", "QUERY_SCHEME", "QUERY_SCHEME_ALL", "ADD_SCHEME_ALL",
          "GET_SCHEME_VAR_COUNT", "GET_USERID", "GET_INT_FROM_CONFIG", "GET_STR_FROM_CONFIG",
          "GET_BATTERY_COUNT", "GET_POWER_INFO", "GET_BATTERY_INFO", "GET_WIRELESS_STATUS",
          "GET_3G_STATUS"}) {
        Fail(request);
    }
    int value = 5;
    EXPECT_EQ(Mirel_GetActivePwrScheme(&value), MIREL_OPERATION_FAIL);
    EXPECT_EQ(value, -1);
    value = 5;
    EXPECT_EQ(Mirel_GetPwrVariable(0, 1, "Wifi", &value), MIREL_OPERATION_FAIL);
    EXPECT_EQ(value, -1);
    value = 5;
    EXPECT_EQ(Mirel_GetPwrVariableOptCount("Wifi", &value), MIREL_OPERATION_FAIL);
    EXPECT_EQ(value, -1);
    value = 5;
    EXPECT_EQ(Mirel_GetIntFromCfg(0, "PavlibCfg.ini", "A", "B", 3, &value), MIREL_OPERATION_FAIL);
    EXPECT_EQ(value, -1);
    // These three getters share one signature, taking only a pointer to the int they fill, so they
    // can be checked in one loop.
    for (auto call : {Mirel_GetBatteryCount, Mirel_GetWiFiPowerStatus, Mirel_Get3GPowerStatus}) {
        value = 5;
        EXPECT_EQ(call(&value), MIREL_OPERATION_FAIL);
        EXPECT_EQ(value, -1);
    }
    PM_Power_Scheme_Data_ALL scheme;
    // The record is filled with a pattern first, so the checks below show which fields the library
    // resets on failure: id to -1, name to empty, IfShow to 0.
    std::memset(&scheme, 0x55, sizeof(scheme));
    EXPECT_EQ(Mirel_GetPwrVariableAll(&scheme, 1), MIREL_OPERATION_FAIL);
    EXPECT_EQ(scheme.id, -1);
    EXPECT_EQ(scheme.name[0], '\0');
    EXPECT_EQ(scheme.IfShow, 0);
    // On failure all three power fields become -1, starting from 5.
    PM_Power_Info_Data power{5, 5, 5};
    EXPECT_EQ(Mirel_GetPowerStatus(&power), MIREL_OPERATION_FAIL);
    EXPECT_EQ(power.state, -1);
    EXPECT_EQ(power.percent, -1);
    EXPECT_EQ(power.seconds, -1);
    PM_Battery_Info_Data battery;
    std::memset(&battery, 0x55, sizeof(battery));
    EXPECT_EQ(Mirel_GetBatteryInfo(&battery, 0), MIREL_OPERATION_FAIL);
    // For battery info the state becomes 0 while percent becomes -1.
    EXPECT_EQ(battery.state, 0);
    EXPECT_EQ(battery.percent, -1);
    EXPECT_EQ(battery.Chemistry[0], '\0');
    // Filled with 'x' so a text buffer left unwritten would show; on failure its first byte must
    // become a terminator.
    char text[16];
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(Mirel_GetUserID(text, sizeof(text)), MIREL_OPERATION_FAIL);
    EXPECT_EQ(text[0], '\0');
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(Mirel_GetStringFromCfg(1, "f", "s", "k", text, sizeof(text)), MIREL_OPERATION_FAIL);
    EXPECT_EQ(text[0], '\0');
}

TEST_F(ClientTest, TextsAreTerminatedWithinTheirCapacity) {
    auto name = ToBytes(std::string_view("PAVREL-NB\\anna"));
    // The plugin's answer includes the terminator, so writeLen counts it.
    name.push_back(std::byte{0});
    Answer("GET_USERID", 0, name, static_cast<std::int32_t>(name.size()));
    char buffer[255];
    EXPECT_EQ(Mirel_GetUserID(buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "PAVREL-NB\\anna");
    char small[5];
    // A 5-byte buffer gets the first four characters and a terminator; truncation still reports
    // success.
    EXPECT_EQ(Mirel_GetUserID(small, sizeof(small)), 0);
    EXPECT_STREQ(small, "PAVR");

    // A text the plugin sends without its terminator is still terminated.
    Answer("GET_STR_FROM_CONFIG", 0, ToBytes(std::string_view("Balanced")), 8);
    // Filling the buffer first means the check below fails unless the library adds the terminator
    // itself after the 8 bytes.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(Mirel_GetStringFromCfg(1, "UserSchemes.ini", "S", "SchemeName0", buffer, 255), 0);
    EXPECT_STREQ(buffer, "Balanced");
}

// Texts too long for their record field make the call fail with MIREL_INVALID_ARGUMENT before
// anything is sent.
TEST_F(ClientTest, TextsThatDoNotFitTheirFieldAreNotSent) {
    Answer("QUERY_SCHEME", 0, ToBytes(std::int32_t{1}), 4);
    int value = 5;
    std::string longName(32, 'N');
    EXPECT_EQ(Mirel_GetPwrVariable(0, 1, longName.c_str(), &value), MIREL_INVALID_ARGUMENT);
    // Even this refusal writes -1 to the out value.
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(Sent("QUERY_SCHEME").empty());
    std::string longFile(256, 'f');
    EXPECT_EQ(Mirel_PutIntIntoCfg(1, longFile.c_str(), "s", "k", 1), MIREL_INVALID_ARGUMENT);
    // A record with no terminator anywhere in its text is refused rather than sent.
    PM_AutoRun_Data unterminated;
    std::memset(&unterminated, 'p', sizeof(unterminated));
    EXPECT_EQ(Mirel_AutoRunPavra(&unterminated), MIREL_INVALID_ARGUMENT);
    // A null out pointer is refused as an invalid argument.
    EXPECT_EQ(Mirel_GetActivePwrScheme(nullptr), MIREL_INVALID_ARGUMENT);
}

// One case of Mirel_SetActivePwrScheme: the scripted status and returned value, then the expected
// return and last error.
struct ApplyCase {
    const char* what;
    std::int32_t status;
    std::int32_t previous;
    int result;
    platform::DWORD lastError;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.what;
}

class ClientApply : public ClientTest, public ::testing::WithParamInterface<ApplyCase> {};

// Mirel_SetActivePwrScheme returns only 0 or -1 and reports the reason through the thread's last
// error.
TEST_P(ClientApply, ReportsARefusalAsAccessDenied) {
    const ApplyCase& c = GetParam();
    Answer("APPLY_SCHEME", c.status, ToBytes(c.previous), 4);
    // The last error is preset so a success that left it alone would fail the ERROR_SUCCESS
    // expectation.
    platform::SetLastError(12345);
    EXPECT_EQ(Mirel_SetActivePwrScheme(2), c.result);
    EXPECT_EQ(platform::GetLastError(), c.lastError);
    EXPECT_EQ(Sent("APPLY_SCHEME"), ToBytes(std::int32_t{2}));
}

// A previous value of 0 is still success, -1 with status 0 is a refusal reported as access denied,
// and a failed status is reported as invalid function.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientApply,
    ::testing::Values(ApplyCase{"applied", 0, 1, 0, platform::ERROR_SUCCESS},
                      ApplyCase{"applied over no scheme", 0, 0, 0, platform::ERROR_SUCCESS},
                      ApplyCase{"refused", 0, -1, -1, platform::ERROR_ACCESS_DENIED},
                      ApplyCase{"request failed", MIREL_OPERATION_FAIL, 1, -1,
                                platform::ERROR_INVALID_FUNCTION}),
    [](const auto& test) {
        // Test names may hold only letters, digits and underscores, so "applied over no scheme"
        // becomes applied_over_no_scheme.
        std::string name = test.param.what;
        for (auto& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// 16 threads each make 50 calls, even threads one request and odd threads another, so all 800
// calls must succeed and each must get its own request's answer, with no reply crossed between
// threads.
TEST_F(ClientTest, CallsFromManyThreadsAtOnce) {
    Answer("GET_ACTIVE_SCHEME", 0, ToBytes(std::int32_t{3}), 4);
    Answer("GET_BATTERY_COUNT", 0, ToBytes(std::int32_t{2}), 4);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                int value = 0;
                if (t % 2 == 0) {
                    if (Mirel_GetActivePwrScheme(&value) == 0 && value == 3)
                        ++good;
                } else {
                    if (Mirel_GetBatteryCount(&value) == 0 && value == 2)
                        ++good;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 16 * 50);
}

// The handler takes no arguments, so what it records has to live in globals; both are atomic
// because it runs on another thread.
std::atomic<int> g_aborts{0};
std::atomic<std::thread::id> g_abortThread;

void CountAbort() {
    g_abortThread = std::this_thread::get_id();
    ++g_aborts;
}

// Setting the same handler twice must not make it run twice.
TEST_F(ClientTest, CallsTheAbortHandlerOnceFromItsOwnThreadWhenTheHostGoesAway) {
    g_aborts = 0;
    Mirel_SetAbortHandler(CountAbort);
    Mirel_SetAbortHandler(CountAbort);
    m_host->Stop();
    // The handler runs on a thread of the library's own, not on the thread that set it.
    ASSERT_TRUE(Eventually([] { return g_aborts.load() > 0; }));
    EXPECT_NE(g_abortThread.load(), std::this_thread::get_id());
    int id = 0;
    // Once the host is gone, calls fail with MIREL_HOST_UNAVAILABLE and still write -1 to their
    // out value, and Initialize does not bring the connection back.
    EXPECT_EQ(Mirel_GetActivePwrScheme(&id), MIREL_HOST_UNAVAILABLE);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(g_aborts.load(), 1);
    EXPECT_EQ(Mirel_Initialize(), MIREL_HOST_UNAVAILABLE);
}

// Here the loss is first seen by an ordinary call while no handler is set; setting a handler
// afterwards must still deliver exactly one call.
TEST_F(ClientTest, ALossBeforeAnyHandlerIsReportedOnceAHandlerIsSet) {
    g_aborts = 0;
    m_host->Stop();
    int id = 0;
    ASSERT_TRUE(
        Eventually([&] { return Mirel_GetActivePwrScheme(&id) == MIREL_HOST_UNAVAILABLE; }));
    Mirel_SetAbortHandler(CountAbort);
    EXPECT_TRUE(Eventually([] { return g_aborts.load() == 1; }));
}

}  // namespace
}  // namespace mirel::testing
