/*
 * Tests Execute, the in-process handler of service requests, on a fresh machine acting as the
 * service account. One group checks that applying a scheme records its id in the registry and
 * signals a named event, and that refused requests answer a failure and leave the id an earlier
 * apply recorded. Other tests check that device state changes report their result in the answer's
 * value and leave the wired adapter with the expected problem code. The last test checks that an
 * apply made while acting as a limited account fails with access denied and records nothing.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <ostream>

#include "device_problems.h"
#include "platform/cfgmgr.h"
#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/setupapi.h"
#include "platform/sync.h"
#include "service_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(CommandsTest, unit);
PAVREL_SUITE_LABELS(RefusedCommandTest, unit);

namespace schemesvc {
namespace {

using platform::testing::DeviceProblem;
using testing::RecordedSchemeId;
using testing::ServiceMachineTest;

class CommandsTest : public ServiceMachineTest {};

TEST_F(CommandsTest, ApplySchemeRecordsTheIdAndSignalsTheApplyEvent) {
    // A manual-reset event that starts unsignalled, created before Execute, so finding it
    // signalled can only come from the apply.
    platform::HANDLE applied =
        platform::CreateEventW(nullptr, platform::TRUE, platform::FALSE, L"ApplySchemeEvent");
    ASSERT_NE(applied, nullptr);

    std::string report;
    Answer answer = Execute({kApplyScheme, 4, L"C:\\cfg"}, &report);

    EXPECT_EQ(answer.code, kDone);
    EXPECT_EQ(answer.value, 0u);
    platform::DWORD type = 0;
    EXPECT_EQ(RecordedSchemeId(&type), 4u);
    EXPECT_EQ(type, platform::REG_DWORD);
    // A zero timeout only tests the event's state, without blocking.
    EXPECT_EQ(platform::WaitForSingleObject(applied, 0), platform::WAIT_OBJECT_0);
    platform::CloseHandle(applied);
}

TEST_F(CommandsTest, ApplySchemeWithoutAnyoneWaitingStillApplies) {
    std::string report;
    Answer answer = Execute({kApplyScheme, 0, L""}, &report);
    EXPECT_EQ(answer.code, kDone);
    EXPECT_EQ(RecordedSchemeId(), 0u);
    // With no event created, the report must say that nobody waits, yet the answer is still kDone
    // and the id is recorded.
    EXPECT_NE(report.find("nobody waits"), std::string::npos) << report;
}

struct RefusedCase {
    const char* name;
    Request request;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedCommandTest : public ServiceMachineTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCommandTest, GetsAFailureNoticeAndChangesNothing) {
    std::string report;
    // A first apply of 2 gives a known recorded id, so the last check shows the refused request
    // left it alone.
    ASSERT_EQ(Execute({kApplyScheme, 2, L""}, &report).code, kDone);
    report.clear();
    Answer answer = Execute(GetParam().request, &report);
    // A refusal needs both a code other than kDone and a nonzero value.
    EXPECT_NE(answer.code, kDone);
    EXPECT_NE(answer.value, 0u);
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(RecordedSchemeId(), 2u);
}

// The name generator gives each case its name as the test's suffix, and PrintTo shows the same
// name in failure messages.
INSTANTIATE_TEST_SUITE_P(Commands, RefusedCommandTest,
                         ::testing::Values(RefusedCase{"UnknownCommand", {7, 4, L""}},
                                           RefusedCase{"CommandZero", {0, 4, L""}},
                                           RefusedCase{"NegativeSchemeId",
                                                       {kApplyScheme, 0xFFFFFFFFu, L""}}),
                         [](const auto& test) { return std::string(test.param.name); });

constexpr wchar_t kWired[] = L"PCI\\VEN_10EC&DEV_8136&SUBSYS_30B6103C&REV_02\\4&1C3B5E0&0&00E1";

TEST_F(CommandsTest, DeviceStateChangesAnswerTheirResult) {
    struct Case {
        const char* what;
        Request request;
        std::uint32_t value;
        long problem;  // of the wired adapter afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"disable", {kDeviceStateChange, platform::DICS_DISABLE, kWired}, 0, platform::CM_PROB_DISABLED},
        {"disable again", {kDeviceStateChange, platform::DICS_DISABLE, kWired}, 0, platform::CM_PROB_DISABLED},
        {"enable", {kDeviceStateChange, platform::DICS_ENABLE, kWired}, 0, 0},
        {"an unknown device", {kDeviceStateChange, platform::DICS_DISABLE, L"PCI\\VEN_1"}, static_cast<std::uint32_t>(platform::E_FAIL), 0},
        {"an unknown action", {kDeviceStateChange, 9, kWired}, static_cast<std::uint32_t>(platform::E_FAIL), 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // All cases share one test, so the trace tags each failure with the case it came from.
        SCOPED_TRACE(c.what);
        std::string report;
        Answer answer = Execute(c.request, &report);
        // Every case answers kDone, the failing ones too; the outcome travels in value, E_FAIL for
        // an unknown device or action.
        EXPECT_EQ(answer.code, kDone);
        EXPECT_EQ(answer.value, c.value);
        EXPECT_NE(report.find("device state change"), std::string::npos) << report;
        // Disabling twice leaves the adapter disabled, and the two unknown cases, which run after
        // the enable, leave its problem at 0.
        EXPECT_EQ(DeviceProblem(kWired), c.problem);
    }
}

TEST_F(CommandsTest, ApplySchemeThatCannotBeRecordedIsAFailure) {
    AddLimitedUser(L"anna");
    // Acting as the limited account, the write of the id is what gets refused.
    ASSERT_TRUE(platform::RunAsAccount(L"anna"));
    std::string report;
    Answer answer = Execute({kApplyScheme, 4, L""}, &report);
    EXPECT_NE(answer.code, kDone);
    EXPECT_EQ(answer.value, static_cast<std::uint32_t>(
                                platform::HRESULT_FROM_WIN32(platform::ERROR_ACCESS_DENIED)));
    // The read is made as the service account again, and the id must be absent since no apply ran
    // earlier in this test.
    ASSERT_TRUE(platform::RunAsServiceAccount());
    EXPECT_FALSE(RecordedSchemeId().has_value());
}

}  // namespace
}  // namespace schemesvc
