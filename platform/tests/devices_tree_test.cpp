/*
 * Tests the notebook device tree as a whole: the factory preset, switching presets, the text
 * description, and upgrading a machine database from before the device tables existed. DriverValue
 * follows a device found by description to its driver key under the Class registry key, so presets
 * are checked through the same registry reads a program would make. Failures come back as
 * bracketed markers, so one string comparison covers both the value and the reason it is missing.
 * Preset switches through SwitchTo and notebook::SwitchDevicePreset replace the tree that the
 * later reads see.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devices_test_support.h"
#include "platform/database.h"
#include "platform/device_tree.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "schema.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DeviceTreeTest, unit);
PAVREL_SUITE_LABELS(DeviceTreeUpgradeTest, unit);

namespace platform {
namespace {

using testing::DeviceDescribed;
using testing::DeviceMachineTest;
using testing::kAdmin;
using testing::kPupil;

using DeviceTreeTest = DeviceMachineTest;

// The driver key's value of the first adapter whose description contains text.
std::wstring DriverValue(const std::wstring& description, const wchar_t* name) {
    auto device = DeviceDescribed(description);
    // A device not found, or one without a driver entry, gives a marker instead of a key path.
    if (!device || !device->driver)
        return L"<no driver>";
    // The driver value names the device's subkey under the Class key.
    std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\Class\\" + *device->driver;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return L"<no key>";
    wchar_t text[260] = {};
    // The size is passed in bytes and covers the whole buffer.
    DWORD size = WideBytes(text);
    LSTATUS status =
        RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    // The key is closed before returning on both paths; a value that cannot be read comes back as
    // "<missing>".
    return status == ERROR_SUCCESS ? std::wstring(text) : L"<missing>";
}

TEST_F(DeviceTreeTest, TheFactoryNotebookHasWhatTheSystemLooksFor) {
    EXPECT_EQ(notebook::CurrentDevicePreset(), L"notebook");
    EXPECT_EQ(DriverValue(L"Realtek", L"DuplexMode"), L"0");
    EXPECT_EQ(DriverValue(L"Realtek", L"DriverDesc"),
              L"Realtek RTL8101E Family PCI-E Fast Ethernet NIC (NDIS 6.0)");
    EXPECT_EQ(DriverValue(L"Wireless", L"DriverDesc"),
              L"Atheros AR5007EG Wireless Network Adapter");
    EXPECT_EQ(DriverValue(L"3G Modem", L"AttachedTo"), L"COM4");
    auto devices = notebook::ReadDevices();
    ASSERT_TRUE(devices);
    int absent = 0;
    int withoutDescription = 0;
    for (const auto& device : *devices) {
        // Each device counts once per missing property; both counters run over the whole list, the
        // root included.
        absent += device.present ? 0 : 1;
        withoutDescription += device.description ? 0 : 1;
    }
    // The disk that is not plugged in, and the battery devices of the empty bays 2 to 6.
    EXPECT_EQ(absent, 6);
    EXPECT_EQ(withoutDescription, 2);  // the root and the driver's legacy node
}

TEST_F(DeviceTreeTest, PresetsGiveTheAdaptersTheirSettings) {
    struct Case {
        const wchar_t* preset;
        const wchar_t* adapter;
        const wchar_t* duplexMode;
        const wchar_t* speedDuplex;
    };
    // clang-format off
    const Case cases[] = {
        {L"notebook", L"Realtek", L"0", L"0"},
        {L"jmicron", L"JMicron", L"<missing>", L"0"},
        {L"speed-duplex", L"Realtek", L"<missing>", L"0"},
        {L"two-wired", L"Realtek", L"0", L"0"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.preset));
        // SwitchTo replaces the tree, so each case reads the drivers of its own preset.
        SwitchTo(c.preset);
        EXPECT_EQ(notebook::CurrentDevicePreset(), c.preset);
        EXPECT_EQ(DriverValue(c.adapter, L"DuplexMode"), c.duplexMode);
        // "<missing>" in the cases means the preset's driver key has no such value.
        EXPECT_EQ(DriverValue(c.adapter, L"*SpeedDuplex"), c.speedDuplex);
    }
    // The count uses the two-wired tree, whose description list should contain two wired adapters.
    SwitchTo(L"two-wired");
    int wired = 0;
    auto devices = notebook::ReadDevices().value_or(std::vector<notebook::Device>{});
    for (const auto& device : devices)
        wired += device.description && device.description->find(L"Realtek") == 0 ? 1 : 0;
    EXPECT_EQ(wired, 2);
}

TEST_F(DeviceTreeTest, SwitchingNeedsAnAdministratorAndAKnownPreset) {
    std::string why;
    ASSERT_TRUE(RunAsAccount(kPupil));
    // The refusal reason mentions administrators, so the check looks for that word in `why`.
    EXPECT_FALSE(notebook::SwitchDevicePreset(L"jmicron", &why));
    EXPECT_NE(why.find("administrator"), std::string::npos) << why;
    ASSERT_TRUE(RunAsAccount(kAdmin));
    EXPECT_FALSE(notebook::SwitchDevicePreset(L"no-such", &why));
    EXPECT_NE(why.find("no-such"), std::string::npos) << why;
    // Both refused switches leave the factory preset and its driver settings in place.
    EXPECT_EQ(notebook::CurrentDevicePreset(), L"notebook");
    EXPECT_EQ(DriverValue(L"Realtek", L"DuplexMode"), L"0");
}

TEST_F(DeviceTreeTest, TheDescriptionShowsEachDevicesState) {
    SwitchTo(L"wireless-off");
    auto lines = notebook::DescribeDevices();
    ASSERT_FALSE(lines.empty());
    // The first line names the active preset.
    EXPECT_EQ(lines[0], L"devices (preset wireless-off)");
    auto has = [&](const std::wstring& part) {
        for (const auto& line : lines) {
            if (line.find(part) != std::wstring::npos)
                return true;
        }
        return false;
    };
    // Problem 29 is CM_PROB_HARDWARE_DISABLED, the same problem the status test expects in this
    // preset.
    EXPECT_TRUE(has(L"[Net, problem 29]  \"Atheros AR5007EG Wireless Network Adapter\""));
    EXPECT_TRUE(has(L"[DiskDrive, not present]"));
    // The leading spaces are part of the expected text, so the line's layout is checked as well as
    // its content.
    EXPECT_TRUE(has(L"    ROOT\\ACPI_HAL\\0000  [Computer, started]"));
}

// A machine folder of the schema before the device tree: the copy loses the device tables and
// its version goes back, as an earlier build left it.
TEST(DeviceTreeUpgradeTest, AFolderOfThePreviousSchemaUpgradesAndGetsTheFactoryDevices) {
    // Two temporary machines: `scratch` only supplies a folder for the copy, while `machine`
    // provides the database that is altered.
    testing::TempMachine scratch;
    testing::TempMachine machine;  // the current machine
    ASSERT_TRUE(RunAsServiceAccount());
    testing::AddTestAccount(L"anna");
    // The version before the migration that brought the device tables.
    int previous = 0;
    auto migrations = detail::Migrations();
    // previous becomes one more than the index of the last migration whose text creates the
    // devices table.
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        if (migrations[i].find("CREATE TABLE IF NOT EXISTS devices") != std::string_view::npos)
            previous = static_cast<int>(i) + 1;
    }
    ASSERT_GT(previous, 0);
    auto& db = machine.Get().Db();
    // The truncating checkpoint writes the WAL contents into the main file, so copying machine.db
    // alone also carries the dropped tables and the lowered version.
    ASSERT_TRUE(db.Exec("DROP TABLE device_interfaces; DROP TABLE devices; PRAGMA user_version = " +
                        std::to_string(previous) + "; PRAGMA wal_checkpoint(TRUNCATE)"));
    auto copy = scratch.Folder() / "copy";
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(machine.Get().DatabasePath(), copy / "machine.db");
    std::string error;
    // Opening the copy runs the migrations from the lowered version, which brings the schema back
    // to the current version.
    ASSERT_TRUE(UseMachine(copy, &error)) << error;

    auto version = Machine::Current()->Db().Prepare("PRAGMA user_version");
    ASSERT_TRUE(version.Step());
    EXPECT_EQ(version.Int(0), detail::SchemaVersion());
    // The account added before the copy survives the upgrade, so only the device tables were
    // rebuilt.
    EXPECT_TRUE(FindAccountByName(L"anna"));
    ASSERT_TRUE(RunAsServiceAccount());
    EXPECT_EQ(DriverValue(L"Realtek", L"DuplexMode"), L"0");
    // Six battery bays, of which the factory notebook fills the first.
    EXPECT_EQ(notebook::ReadDevices()->size(), 18u);
}

}  // namespace
}  // namespace platform
