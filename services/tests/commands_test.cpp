#include "commands.h"

#include <gtest/gtest.h>

#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "service_machine.h"

namespace schemesvc {
namespace {

using testing::RecordedSchemeId;
using testing::ServiceMachineTest;

class CommandsTest : public ServiceMachineTest {};

TEST_F(CommandsTest, ApplySchemeRecordsTheIdAndSignalsTheApplyEvent) {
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
    EXPECT_EQ(platform::WaitForSingleObject(applied, 0), platform::WAIT_OBJECT_0);
    platform::CloseHandle(applied);
}

TEST_F(CommandsTest, ApplySchemeWithoutAnyoneWaitingStillApplies) {
    std::string report;
    Answer answer = Execute({kApplyScheme, 0, L""}, &report);
    EXPECT_EQ(answer.code, kDone);
    EXPECT_EQ(RecordedSchemeId(), 0u);
    EXPECT_NE(report.find("nobody waits"), std::string::npos) << report;
}

struct RefusedCase {
    const char* name;
    Request request;
};

class RefusedCommandTest : public ServiceMachineTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCommandTest, GetsAFailureNoticeAndChangesNothing) {
    std::string report;
    ASSERT_EQ(Execute({kApplyScheme, 2, L""}, &report).code, kDone);
    report.clear();
    Answer answer = Execute(GetParam().request, &report);
    EXPECT_NE(answer.code, kDone);
    EXPECT_NE(answer.value, 0u);
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(RecordedSchemeId(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedCommandTest,
    ::testing::Values(RefusedCase{"DeviceStateChange", {kDeviceStateChange, 1, L"PCI\\VEN_1"}},
                      RefusedCase{"UnknownCommand", {7, 4, L""}},
                      RefusedCase{"CommandZero", {0, 4, L""}},
                      RefusedCase{"NegativeSchemeId", {kApplyScheme, 0xFFFFFFFFu, L""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, ApplySchemeThatCannotBeRecordedIsAFailure) {
    AddLimitedUser(L"anna");
    ASSERT_TRUE(platform::RunAsAccount(L"anna"));
    std::string report;
    Answer answer = Execute({kApplyScheme, 4, L""}, &report);
    EXPECT_NE(answer.code, kDone);
    EXPECT_EQ(answer.value, static_cast<std::uint32_t>(
                                platform::HRESULT_FROM_WIN32(platform::ERROR_ACCESS_DENIED)));
    ASSERT_TRUE(platform::RunAsServiceAccount());
    EXPECT_FALSE(RecordedSchemeId().has_value());
}

}  // namespace
}  // namespace schemesvc
