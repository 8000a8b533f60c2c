// The battery class driver: the battery interfaces listed per bay that holds a battery, opened
// by their paths, and the three requests over the notebook's battery model.

#include "platform/battery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "old_machines.h"
#include "platform/database.h"
#include "platform/device_tree.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/machine.h"
#include "platform/power_status.h"
#include "platform/security.h"
#include "platform/setupapi.h"
#include "platform/sync.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(BatteryDriverTest, unit);
PAVREL_SUITE_LABELS(BatteryMigrationTest, unit);

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::TempMachine;

// Milliseconds in an hour, 3600 × 1000 = 3,600,000, the unit of the power clock in m_now; a
// quarter of this is 15 minutes.
constexpr std::int64_t kHour = 3600 * 1000;

// The interface path of one bay, all lowercase, e.g. bay 3 gives "\\?\acpi#pnp0c0a#3#{…}"; listed
// paths are compared with it as exact strings, so case matters there though not when opening.
std::wstring BayPath(int bay) {
    return L"\\\\?\\acpi#pnp0c0a#" + std::to_wstring(bay) +
           L"#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}";
}

// The paths of the battery interfaces that SetupAPI lists as present, in order.
std::vector<std::wstring> ListedPaths() {
    std::vector<std::wstring> paths;
    // DIGCF_PRESENT leaves out interfaces of empty bays, which is what lets the tests read
    // presence from this list.
    HDEVINFO list = SetupDiGetClassDevsW(&GUID_DEVICE_BATTERY, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(list, INVALID_HANDLE_VALUE);
    if (list == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA in{};
    in.cbSize = sizeof in;
    // The loop ends when enumeration fails; the check after the loop makes sure the failure was
    // running out of items and not some other error.
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVICE_BATTERY, i, &in);
         ++i) {
        DWORD required = 0;
        // This first call, with no buffer, only reports the size needed into required; it is
        // expected to fail, so its result is ignored.
        SetupDiGetDeviceInterfaceDetailW(list, &in, nullptr, 0, &required, nullptr);
        std::vector<std::byte> storage(required);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
        // cbSize must be the size of the fixed structure, not of the larger buffer holding the
        // variable-length path.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        EXPECT_TRUE(
            SetupDiGetDeviceInterfaceDetailW(list, &in, detail, required, nullptr, nullptr));
        paths.emplace_back(detail->DevicePath);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(list);
    return paths;
}

// A handle closed at the end of the test.
class Device {
  public:
    // m_error is captured straight after CreateFileW so later calls cannot overwrite it; this
    // depends on m_handle being declared before m_error, which sets the order of initialization.
    explicit Device(const std::wstring& path, DWORD access = GENERIC_READ | GENERIC_WRITE)
        : m_handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr)),
          m_error(GetLastError()) {}
    ~Device() {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool Open() const { return m_handle != INVALID_HANDLE_VALUE; }
    DWORD OpenError() const { return m_error; }
    HANDLE Get() const { return m_handle; }

    // The tag after waiting up to wait ms; 0 with the error in *error when there is none.
    ULONG Tag(DWORD wait = 0, DWORD* error = nullptr) const {
        ULONG tag = 0;
        DWORD returned = 0;
        if (!DeviceIoControl(m_handle, IOCTL_BATTERY_QUERY_TAG, &wait, sizeof wait, &tag,
                             sizeof tag, &returned, nullptr)) {
            if (error)
                *error = GetLastError();
            return 0;
        }
        // A successful tag query must fill exactly one ULONG.
        EXPECT_EQ(returned, sizeof tag);
        return tag;
    }

    // One information level into output; the error (0 for none) and the bytes returned.
    DWORD Query(ULONG tag, BATTERY_QUERY_INFORMATION_LEVEL level, void* output, DWORD size,
                DWORD* returned = nullptr) const {
        // The third field is the rate to evaluate at, left 0 because none of these levels use it.
        BATTERY_QUERY_INFORMATION query{tag, level, 0};
        DWORD bytes = 0;
        BOOL ok = DeviceIoControl(m_handle, IOCTL_BATTERY_QUERY_INFORMATION, &query, sizeof query,
                                  output, size, &bytes, nullptr);
        if (returned)
            *returned = bytes;
        // GetLastError is read straight after the call, before anything else can change it.
        return ok ? 0 : GetLastError();
    }

    DWORD Status(ULONG tag, BATTERY_STATUS* status) const {
        // A timeout of 0 asks for the status at once rather than waiting for a change of power
        // state or capacity.
        BATTERY_WAIT_STATUS wait{tag, 0, BATTERY_POWER_ON_LINE, 0, 0};
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(m_handle, IOCTL_BATTERY_QUERY_STATUS, &wait, sizeof wait, status,
                                  sizeof *status, &returned, nullptr);
        return ok ? 0 : GetLastError();
    }

  private:
    HANDLE m_handle;
    DWORD m_error;
};

class BatteryDriverTest : public ::testing::Test {
  protected:
    BatteryDriverTest() {
        // Every clock reading returns m_now, so tests move time forward by adding to it; the
        // lambda holds this, so the destructor must uninstall it before the fixture goes away.
        notebook::SetPowerClock([this] { return m_now; });
    }
    ~BatteryDriverTest() override { notebook::SetPowerClock(nullptr); }

    static void Change(int bay, const notebook::BatteryChange& change) {
        std::string why;
        // A failed ASSERT returns only from this helper; the calling test goes on running.
        ASSERT_TRUE(notebook::ChangeBattery(bay, change, &why)) << why;
    }
    static void SetPresent(int bay, bool present) {
        notebook::BatteryChange change;
        change.present = present;
        Change(bay, change);
    }
    // A present battery of full mWh at percent, at rate mW.
    static void PutIn(int bay, DWORD full, unsigned percent, DWORD rate) {
        notebook::BatteryChange change;
        change.present = true;
        change.fullCapacity = full;
        change.percent = percent;
        change.rate = rate;
        Change(bay, change);
    }

    // An arbitrary starting time in milliseconds; only differences from it are used.
    std::int64_t m_now = 1'000'000'000'000;
    TempMachine m_machine;
};

TEST_F(BatteryDriverTest, EachBayThatHoldsABatteryHasOneInterface) {
    struct Case {
        const char* name;
        std::vector<int> bays;
    };
    // clang-format off
    const Case cases[] = {
        {"no battery", {}},
        {"the factory battery", {1}},
        {"both of the factory bays", {1, 2}},
        {"every bay", {1, 2, 3, 4, 5, 6}},
        {"bays with gaps", {3, 5}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> expected;
        // Every bay from 1 to kBatterySlots is set each case, so bays filled by an earlier case
        // are emptied, and expected ends up in bay order.
        for (int bay = 1; bay <= notebook::kBatterySlots; ++bay) {
            bool in = std::find(c.bays.begin(), c.bays.end(), bay) != c.bays.end();
            SetPresent(bay, in);
            if (in)
                expected.push_back(BayPath(bay));
        }
        EXPECT_THAT(ListedPaths(), ElementsAreArray(expected));
    }
}

TEST_F(BatteryDriverTest, TheFactoryBatteryAnswersWhatTheModelHolds) {
    // A fresh machine holds one battery, in bay 1.
    ASSERT_THAT(ListedPaths(), ElementsAre(BayPath(1)));
    // Paths compare without regard to case.
    Device device(L"\\\\?\\ACPI#PNP0C0A#1#{72631E54-78A4-11D0-BCF7-00AA00B7B32A}");
    // Prints the error code if the open fails.
    ASSERT_TRUE(device.Open()) << device.OpenError();
    ULONG tag = device.Tag();
    EXPECT_NE(tag, BATTERY_TAG_INVALID);

    BATTERY_INFORMATION info{};
    DWORD returned = 0;
    EXPECT_EQ(device.Query(tag, BatteryInformation, &info, sizeof info, &returned), 0u);
    EXPECT_EQ(returned, sizeof info);
    EXPECT_EQ(info.Capabilities, BATTERY_SYSTEM_BATTERY);
    EXPECT_EQ(info.Technology, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Chemistry), 4), "LION");
    EXPECT_EQ(info.DesignedCapacity, 28800u);
    EXPECT_EQ(info.FullChargedCapacity, 27360u);
    EXPECT_EQ(info.DefaultAlert1, 2736u);
    EXPECT_EQ(info.DefaultAlert2, 820u);

    ULONG temperature = 0;
    EXPECT_EQ(device.Query(tag, BatteryTemperature, &temperature, sizeof temperature), 0u);
    EXPECT_EQ(temperature, 2982u);
    BATTERY_MANUFACTURE_DATE date{};
    EXPECT_EQ(device.Query(tag, BatteryManufactureDate, &date, sizeof date), 0u);
    EXPECT_EQ(date.Year, 2009);
    EXPECT_EQ(date.Month, 3);
    EXPECT_EQ(date.Day, 16);

    struct Text {
        BATTERY_QUERY_INFORMATION_LEVEL level;
        const wchar_t* text;
    };
    // clang-format off
    const Text texts[] = {
        {BatteryDeviceName, L"AS09A41"},
        {BatteryManufactureName, L"SANYO"},
        {BatterySerialNumber, L"08401"},
        {BatteryUniqueID, L"SANYOAS09A412009031608401"},
    };
    // clang-format on
    for (const auto& t : texts) {
        SCOPED_TRACE(t.level);
        wchar_t text[64] = {};
        EXPECT_EQ(device.Query(tag, t.level, text, sizeof text, &returned), 0u);
        EXPECT_STREQ(text, t.text);
        // The reply counts the NUL: "SANYO" is 5 characters plus 1, times sizeof(wchar_t).
        EXPECT_EQ(returned, (std::wcslen(t.text) + 1) * sizeof(wchar_t));
    }

    BATTERY_STATUS status{};
    EXPECT_EQ(device.Status(tag, &status), 0u);
    EXPECT_EQ(status.PowerState, BATTERY_POWER_ON_LINE);
    EXPECT_EQ(status.Capacity, 27360u);
    EXPECT_EQ(status.Voltage, 16800u);
    EXPECT_EQ(status.Rate, 0);
}

TEST_F(BatteryDriverTest, TextsFitOnlyABufferOfTheirBytes) {
    Device device(BayPath(1));
    ASSERT_TRUE(device.Open());
    ULONG tag = device.Tag();
    // "SANYO" and its NUL: six wide characters.
    const DWORD needed = 6 * sizeof(wchar_t);
    struct Case {
        DWORD bytes;
        DWORD error;
    };
    // clang-format off
    const Case cases[] = {
        {needed, 0},
        {needed + 3, 0},
        {needed - 1, ERROR_INSUFFICIENT_BUFFER},
        {2, ERROR_INSUFFICIENT_BUFFER},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        wchar_t text[16];
        // Filled with '#' so a refused request can be seen to have written nothing into the
        // buffer.
        std::wmemset(text, L'#', 16);
        EXPECT_EQ(device.Query(tag, BatteryManufactureName, text, c.bytes), c.error);
        if (c.error == 0)
            EXPECT_STREQ(text, L"SANYO");
        else
            EXPECT_EQ(text[0], L'#');
    }
}

// A removed battery invalidates its tag; once it is back, a handle opened before the removal still
// works but reports a different tag, and only that new tag is accepted.
TEST_F(BatteryDriverTest, ABatteryPutBackHasANewTagAndTheOldOneFails) {
    Device device(BayPath(1));
    ASSERT_TRUE(device.Open());
    const ULONG first = device.Tag();
    SetPresent(1, false);
    EXPECT_THAT(ListedPaths(), ElementsAre());
    DWORD error = 0;
    // A wait of 0 fails at once when the bay is empty.
    EXPECT_EQ(device.Tag(0, &error), 0u);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    BATTERY_STATUS status{};
    EXPECT_EQ(device.Status(first, &status), ERROR_FILE_NOT_FOUND);
    // The empty bay's device cannot be opened anew.
    Device absent(BayPath(1));
    EXPECT_FALSE(absent.Open());
    EXPECT_EQ(absent.OpenError(), ERROR_FILE_NOT_FOUND);

    SetPresent(1, true);
    const ULONG second = device.Tag();
    EXPECT_NE(second, BATTERY_TAG_INVALID);
    EXPECT_NE(second, first);
    BATTERY_INFORMATION info{};
    EXPECT_EQ(device.Query(first, BatteryInformation, &info, sizeof info), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(device.Status(first, &status), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(device.Query(second, BatteryInformation, &info, sizeof info), 0u);
    EXPECT_EQ(device.Status(second, &status), 0u);
    // Even with a battery present, the invalid tag is refused with the same error as a stale one.
    EXPECT_EQ(device.Query(BATTERY_TAG_INVALID, BatteryInformation, &info, sizeof info),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(BatteryDriverTest, ATagQueryWaitsForABatteryUpToItsTime) {
    Device device(BayPath(1));
    ASSERT_TRUE(device.Open());
    SetPresent(1, false);
    DWORD error = 0;
    // The battery is already out, so the query below can only end by timing out.
    const DWORD start = GetTickCount();
    EXPECT_EQ(device.Tag(120, &error), 0u);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // The 100 ms floor below the 120 ms wait leaves room for GetTickCount's coarse resolution;
    // unsigned subtraction stays right if the count wraps.
    EXPECT_GE(GetTickCount() - start, 100u);
}

TEST_F(BatteryDriverTest, AnUnopenableBatteryIsListedButCannotBeOpened) {
    // Bay 2 is filled first so that it is listed while being marked unopenable.
    PutIn(2, 20000, 50, 5000);
    notebook::BatteryChange broken;
    broken.unopenable = true;
    Change(2, broken);
    // Being unopenable keeps the interface listed; only opening it fails.
    EXPECT_THAT(ListedPaths(), ElementsAre(BayPath(1), BayPath(2)));
    Device device(BayPath(2));
    EXPECT_FALSE(device.Open());
    EXPECT_EQ(device.OpenError(), ERROR_GEN_FAILURE);
    broken.unopenable = false;
    Change(2, broken);
    Device mended(BayPath(2));
    EXPECT_TRUE(mended.Open());
}

// Worked numbers: bay 1 holds 20000 × 40% = 8000 mWh and bay 4 holds 10000 × 70% = 7000 mWh; after
// 15 minutes at 4000 and 2000 mW they move by 1000 and 500. Charging this gives 9000 + 7500 =
// 16500 of 30000, or 55%; discharging gives 7000 + 6500 = 13500, or 45%.
TEST_F(BatteryDriverTest, StatusesAddUpToTheSystemPowerStatus) {
    struct Case {
        const char* name;
        bool ac;
        ULONG powerState;
        LONG rateSign;
    };
    // clang-format off
    const Case cases[] = {
        {"charging on mains power", true, BATTERY_POWER_ON_LINE | BATTERY_CHARGING, 1},
        {"discharging on battery power", false, BATTERY_DISCHARGING, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(notebook::SetAcOnline(c.ac));
        // Refilled in each case so the second case starts from the same charge rather than from
        // where the first case left it.
        PutIn(1, 20000, 40, 4000);
        PutIn(4, 10000, 70, 2000);
        // The clock moves on after the batteries are set, so the reads below see 15 minutes of
        // charging or discharging.
        m_now += kHour / 4;
        Device first(BayPath(1));
        Device fourth(BayPath(4));
        ASSERT_TRUE(first.Open());
        ASSERT_TRUE(fourth.Open());
        BATTERY_STATUS a{};
        BATTERY_STATUS b{};
        // The tag is fetched inside the call; a failed fetch would send 0 and fail the ASSERT.
        ASSERT_EQ(first.Status(first.Tag(), &a), 0u);
        ASSERT_EQ(fourth.Status(fourth.Tag(), &b), 0u);
        EXPECT_EQ(a.PowerState, c.powerState);
        EXPECT_EQ(b.PowerState, c.powerState);
        EXPECT_EQ(a.Rate, c.rateSign * 4000);
        EXPECT_EQ(b.Rate, c.rateSign * 2000);
        // A quarter of an hour at each rate.
        EXPECT_EQ(a.Capacity, static_cast<ULONG>(8000 + c.rateSign * 1000));
        EXPECT_EQ(b.Capacity, static_cast<ULONG>(7000 + c.rateSign * 500));

        SYSTEM_BATTERY_STATE state{};
        ASSERT_EQ(CallNtPowerInformation(SystemBatteryState, nullptr, 0, &state, sizeof state),
                  STATUS_SUCCESS);
        // 20000 + 10000: bay 1's battery has been replaced and the other bays are empty.
        EXPECT_EQ(state.MaxCapacity, 30000u);
        EXPECT_EQ(state.RemainingCapacity, a.Capacity + b.Capacity);
        // SYSTEM_BATTERY_STATE keeps the rate as an unsigned DWORD, so the cast recovers the
        // negative rate while discharging.
        EXPECT_EQ(static_cast<LONG>(state.Rate), a.Rate + b.Rate);
        SYSTEM_POWER_STATUS power{};
        ASSERT_TRUE(GetSystemPowerStatus(&power));
        // Integer division: 16500 × 100 / 30000 = 55.
        EXPECT_EQ(power.BatteryLifePercent, (a.Capacity + b.Capacity) * 100 / 30000);
        EXPECT_EQ((power.BatteryFlag & BATTERY_FLAG_CHARGING) != 0, c.ac);
    }
}

TEST_F(BatteryDriverTest, MalformedRequestsFailAndChangeNothing) {
    Device device(BayPath(1));
    ASSERT_TRUE(device.Open());
    const ULONG tag = device.Tag();
    BATTERY_QUERY_INFORMATION query{tag, BatteryInformation, 0};
    BATTERY_INFORMATION info{};
    ULONG small = 0;
    DWORD returned = 0;
    struct Case {
        const char* name;
        DWORD code;
        const void* input;
        DWORD inputSize;
        void* output;
        DWORD outputSize;
        DWORD error;
    };
    // Level 9 counts as unknown and is refused as a bad parameter, unlike the granularity level
    // below, which is known but not reported and gives ERROR_INVALID_FUNCTION.
    BATTERY_QUERY_INFORMATION unknownLevel{tag, static_cast<BATTERY_QUERY_INFORMATION_LEVEL>(9), 0};
    BATTERY_QUERY_INFORMATION granularity{tag, BatteryGranularityInformation, 0};
    // Zero timeout and zero limits, so the only problem in the status cases is the size of a
    // buffer.
    BATTERY_WAIT_STATUS wait{tag, 0, 0, 0, 0};
    // clang-format off
    const Case cases[] = {
        {"a short query", IOCTL_BATTERY_QUERY_INFORMATION, &query, 8, &info, sizeof info, ERROR_INVALID_PARAMETER},
        {"a short output", IOCTL_BATTERY_QUERY_INFORMATION, &query, sizeof query, &small, sizeof small, ERROR_INSUFFICIENT_BUFFER},
        {"an unknown level", IOCTL_BATTERY_QUERY_INFORMATION, &unknownLevel, sizeof query, &info, sizeof info, ERROR_INVALID_PARAMETER},
        {"a level these batteries do not report", IOCTL_BATTERY_QUERY_INFORMATION, &granularity, sizeof query, &info, sizeof info, ERROR_INVALID_FUNCTION},
        {"a tag query without its wait", IOCTL_BATTERY_QUERY_TAG, &query, 2, &small, sizeof small, ERROR_INVALID_PARAMETER},
        {"a short wait record", IOCTL_BATTERY_QUERY_STATUS, &wait, 16, &info, sizeof info, ERROR_INVALID_PARAMETER},
        {"a short status", IOCTL_BATTERY_QUERY_STATUS, &wait, sizeof wait, &small, sizeof small, ERROR_INSUFFICIENT_BUFFER},
        {"a code of another device", 0x82260000, &query, sizeof query, &info, sizeof info, ERROR_INVALID_FUNCTION},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // const_cast is needed because DeviceIoControl takes a non-const input pointer; the cases
        // only read from it.
        EXPECT_FALSE(DeviceIoControl(device.Get(), c.code, const_cast<void*>(c.input), c.inputSize,
                                     c.output, c.outputSize, &returned, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        // returned is shared across every case, so each failure must leave it at 0.
        EXPECT_EQ(returned, 0u);
    }
    // The malformed requests left the battery's tag unchanged.
    EXPECT_EQ(device.Tag(), tag);
    // A handle without read access may not ask.
    Device blind(BayPath(1), 0);
    ASSERT_TRUE(blind.Open());
    DWORD error = 0;
    EXPECT_EQ(blind.Tag(0, &error), 0u);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST_F(BatteryDriverTest, BadBatteryChangesAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        notebook::BatteryChange change;
    };
    // Builds a default change with one field set through a pointer to member, so each case differs
    // in exactly one field.
    auto with = [](auto member, auto value) {
        notebook::BatteryChange change;
        change.*member = value;
        return change;
    };
    using C = notebook::BatteryChange;
    // clang-format off
    const Case cases[] = {
        {"an empty chemistry", with(&C::chemistry, std::wstring())},
        {"a long chemistry", with(&C::chemistry, std::wstring(L"LIONS"))},
        {"a long serial number", with(&C::serialNumber, std::wstring(32, L'7'))},
        {"the 30th of February", with(&C::manufactured, notebook::ManufactureDate{2008, 2, 30})},
        {"the 29th of February of a common year", with(&C::manufactured, notebook::ManufactureDate{2009, 2, 29})},
        {"a month 13", with(&C::manufactured, notebook::ManufactureDate{2009, 13, 1})},
        {"a year before 1980", with(&C::manufactured, notebook::ManufactureDate{1979, 1, 1})},
        {"a hot battery", with(&C::temperature, DWORD{5001})},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(notebook::ChangeBattery(1, c.change, &why));
        // Each refusal must give a reason.
        EXPECT_FALSE(why.empty());
    }
    // The stored battery still has its factory values, so no refused change was partly applied.
    auto source = notebook::ReadPowerSource();
    ASSERT_TRUE(source);
    const auto& battery = source->batteries[0];
    EXPECT_EQ(battery.chemistry, L"LION");
    EXPECT_EQ(battery.serialNumber, L"08401");
    EXPECT_EQ(battery.manufactured.year, 2009u);
    EXPECT_EQ(battery.temperature, 2982u);
    std::string why;
    // 2008 is a leap year, so the 29th of February that was refused for 2009 is accepted here.
    EXPECT_TRUE(notebook::ChangeBattery(
        1, with(&C::manufactured, notebook::ManufactureDate{2008, 2, 29}), &why))
        << why;
}

// A folder of the schema before six bays: two battery rows (bay 2 holding a half-charged
// battery) and a device tree with two battery devices, both present.
TEST(BatteryMigrationTest, AFolderOfThePreviousSchemaKeepsItsBatteriesAndGetsSixBays) {
    // Uses its own TempMachine rather than the fixture, since this test prepares a folder and then
    // switches the machine to it.
    TempMachine scratch;
    auto folder = scratch.Folder() / "old";
    // Builds a folder whose schema stops before the step named "batteries_six".
    ASSERT_TRUE(testing::CreateFolderBefore(folder, "batteries_six"));
    {
        // The block closes the database before UseMachine opens the folder.
        Database db((folder / "machine.db").string());
        ASSERT_TRUE(db.Exec(
            // On battery power, bay 2's battery at rate 0: its charge stays as it was.
            "INSERT INTO power_source VALUES (0, 0, 0);"
            "INSERT INTO batteries VALUES (1, 1, 28800, 27360, 27360, 9000, 0, 'LION');"
            "INSERT INTO batteries VALUES (2, 1, 28800, 20000, 10000, 0, 0, 'NIMH');"
            "INSERT INTO devices (devinst, parent, instance_id, fold, class_guid, class_name, "
            "description, present, disableable) VALUES "
            "(1, NULL, 'HTREE\\ROOT\\0', 'HTREE\\ROOT\\0', '', 'Computer', NULL, 1, 0),"
            "(2, 1, 'ACPI\\PNP0C0A\\1', 'ACPI\\PNP0C0A\\1', "
            "'{72631E55-78A4-11D0-BCF7-00AA00B7B32A}', 'Battery', 'Battery', 1, 0),"
            "(3, 1, 'ACPI\\PNP0C0A\\2', 'ACPI\\PNP0C0A\\2', "
            "'{72631E55-78A4-11D0-BCF7-00AA00B7B32A}', 'Battery', 'Battery', 1, 0);"
            "INSERT INTO device_interfaces (devinst, class_guid, path) VALUES "
            "(2, '{72631E54-78A4-11D0-BCF7-00AA00B7B32A}', "
            "'\\\\?\\acpi#pnp0c0a#1#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}'),"
            "(3, '{72631E54-78A4-11D0-BCF7-00AA00B7B32A}', "
            "'\\\\?\\acpi#pnp0c0a#2#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}');"));
    }
    ASSERT_TRUE(testing::AddOldAccount(folder));
    std::string why;
    // Opening the old folder is what runs the migration.
    ASSERT_TRUE(UseMachine(folder, &why)) << why;
    EXPECT_TRUE(testing::MachineKeptOldAccount());

    auto source = notebook::ReadPowerSource();
    ASSERT_TRUE(source);
    // The two old rows become six bays; bay 2 keeps its stored charge, capacity and chemistry.
    ASSERT_EQ(source->batteries.size(), 6u);
    EXPECT_EQ(source->batteries[1].remainingCapacity, 10000u);
    EXPECT_EQ(source->batteries[1].fullCapacity, 20000u);
    EXPECT_EQ(source->batteries[1].chemistry, L"NIMH");
    // The serial number was not among the inserted values, so this is the one bay 2 gets from the
    // migration.
    EXPECT_EQ(source->batteries[1].serialNumber, L"08402");
    EXPECT_FALSE(source->batteries[5].present);
    // Only the two devices carried over are listed; the added bays start empty.
    EXPECT_THAT(ListedPaths(), ElementsAre(BayPath(1), BayPath(2)));

    notebook::BatteryChange in;
    in.present = true;
    // A bay added by the migration can be filled, and it then gets an interface of its own.
    ASSERT_TRUE(notebook::ChangeBattery(6, in, &why)) << why;
    EXPECT_THAT(ListedPaths(), ElementsAre(BayPath(1), BayPath(2), BayPath(6)));
    Device device(BayPath(2));
    ASSERT_TRUE(device.Open());
    BATTERY_INFORMATION info{};
    EXPECT_EQ(device.Query(device.Tag(), BatteryInformation, &info, sizeof info), 0u);
    // The old chemistry reaches the driver through the migrated row.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Chemistry), 4), "NIMH");
}

}  // namespace
}  // namespace platform
