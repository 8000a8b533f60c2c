/*
 * Builds fixed notebook device trees (presets) and writes one into the machine database and into
 * the installer's class keys in the registry. PresetByName maps a preset name to a list of
 * PresetDevice entries made by Notebook, where each entry names its parent by its index in that
 * same list. PutPreset clears the device tables and has PutClassKeys recreate every class key and
 * number the driver keys. It then inserts the devices in list order, so each parent's row id is
 * known before its children need it, and records the name in the settings table. PresetRadioOf and
 * PutRadioPresence rebuild the recorded preset from its name to find the devices that an embedded
 * controller item powers.
 */
#include "device_presets.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <utility>

#include "ec_model.h"
#include "platform/embedded_controller.h"
#include "platform/machine.h"
#include "platform/power_status.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "power_store.h"
#include "registry_values.h"

namespace platform::detail {

namespace {

// Registry path under HKEY_LOCAL_MACHINE that holds one key per setup class; driver keys sit below
// a class key as "<class guid>\NNNN".
constexpr wchar_t kClassRoot[] = L"SYSTEM\\CurrentControlSet\\Control\\Class";

// A setup class as PutClassKeys writes it: guid is the subkey name under kClassRoot, description
// goes under the empty value name, and name goes into the "Class" value.
struct SetupClass {
    const wchar_t* guid;
    const wchar_t* name;
    const wchar_t* description;
};

const SetupClass kNet{L"{4D36E972-E325-11CE-BFC1-08002BE10318}", L"Net", L"Network adapters"};
const SetupClass kSystem{L"{4D36E97D-E325-11CE-BFC1-08002BE10318}", L"System", L"System devices"};
const SetupClass kComputer{L"{4D36E966-E325-11CE-BFC1-08002BE10318}", L"Computer", L"Computer"};
const SetupClass kModem{L"{4D36E96D-E325-11CE-BFC1-08002BE10318}", L"Modem", L"Modems"};
const SetupClass kBattery{L"{72631E55-78A4-11D0-BCF7-00AA00B7B32A}", L"Battery", L"Batteries"};
const SetupClass kUsb{L"{36FC9E60-C465-11CF-8056-444553540000}", L"USB",
                      L"Universal Serial Bus controllers"};
const SetupClass kLegacy{L"{8ECC055D-047F-11D1-A537-0000F8753ED1}", L"LegacyDriver",
                         L"Non-Plug and Play Drivers"};
const SetupClass kDisk{L"{4D36E967-E325-11CE-BFC1-08002BE10318}", L"DiskDrive", L"Disk drives"};

// Every class a preset uses: switching presets rewrites all of their keys.
const SetupClass* const kClasses[] = {&kNet,     &kSystem, &kComputer, &kModem,
                                      &kBattery, &kUsb,    &kLegacy,   &kDisk};

// Interface classes the devices expose.
constexpr wchar_t kBatteryInterface[] = L"{72631E54-78A4-11D0-BCF7-00AA00B7B32A}";
constexpr wchar_t kNetInterface[] = L"{CAC88484-7515-4C03-82E6-71A87ABAC361}";
constexpr wchar_t kModemInterface[] = L"{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}";

using Values = std::vector<std::pair<std::wstring, std::wstring>>;

// One node of a preset before it becomes a devices row in PutPreset; an absent optional text
// becomes a NULL column.
struct PresetDevice {
    std::wstring instanceId{};
    int parent = -1;  // index of the parent in the preset, -1 for the root
    const SetupClass* setupClass = nullptr;
    std::optional<std::wstring> description{};
    std::optional<std::wstring> friendlyName{};
    // Used as the row's present flag only when neither bay nor radio overrides it in PutPreset.
    bool present = true;
    // Stored as the row's disableable column; when false, ChangeDeviceState refuses DICS_DISABLE
    // with ERROR_NOT_DISABLEABLE.
    bool disableable = false;
    // Stored as hardware_problem; DeviceRow::Problem reports it whenever the device is not
    // disabled.
    ULONG hardwareProblem = 0;
    // Each class here gets one device_interfaces row, whose path InterfacePath derives from the
    // instance id.
    std::vector<std::wstring> interfaceClasses{};
    // The driver key's values; a device without them has no driver key.
    std::optional<Values> driverValues{};
    int bay = 0;  // the battery bay of a battery device, else 0
    // The embedded controller's item that powers the device (a radio, the wired network), or 0:
    // while it is off the device is off the bus.
    DWORD radio = 0;
};

// The Realtek adapter's settings; "DuplexMode" is its own name for the speed, beside the
// standard "*SpeedDuplex".
Values RealtekValues(const std::wstring& description, bool duplexMode) {
    // DriverDesc comes first and DuplexMode is added only when duplexMode is set, so the
    // speed-duplex preset's driver key lacks it; NetworkAddress is written as an empty string.
    Values values{{L"DriverDesc", description}};
    if (duplexMode)
        values.emplace_back(L"DuplexMode", L"0");
    values.emplace_back(L"*SpeedDuplex", L"0");
    values.emplace_back(L"NetworkAddress", L"");
    return values;
}

constexpr wchar_t kRealtek[] = L"Realtek RTL8101E Family PCI-E Fast Ethernet NIC (NDIS 6.0)";
constexpr wchar_t kJMicron[] = L"JMicron PCI Express Fast Ethernet Adapter";
constexpr wchar_t kWireless[] = L"Atheros AR5007EG Wireless Network Adapter";

// Which wired adapters a notebook gets: one adapter with or without DuplexMode, a different single
// adapter, or two adapters of the first kind.
enum class Wired { Realtek, RealtekSpeedDuplexOnly, JMicron, TwoRealtek };

// Builds the list in parent-before-child order, because PutPreset looks up a parent's row id by
// its index among the rows already inserted; add returns that index so later devices can name it
// as their parent.
std::vector<PresetDevice> Notebook(Wired wired, ULONG wirelessProblem) {
    std::vector<PresetDevice> devices;
    auto add = [&](PresetDevice device) {
        devices.push_back(std::move(device));
        return static_cast<int>(devices.size()) - 1;
    };
    // The root keeps parent -1, so its row gets a NULL parent and RootDevice finds it.
    int root = add({.instanceId = L"HTREE\\ROOT\\0", .setupClass = &kComputer});
    int acpi = add({.instanceId = L"ROOT\\ACPI_HAL\\0000",
                    .parent = root,
                    .setupClass = &kComputer,
                    .description = L"ACPI Uniprocessor PC"});
    int system = add({.instanceId = L"ACPI_HAL\\PNP0C08\\0",
                      .parent = acpi,
                      .setupClass = &kSystem,
                      .description = L"Microsoft ACPI-Compliant System"});
    int pci = add({.instanceId = L"ACPI\\PNP0A08\\0",
                   .parent = system,
                   .setupClass = &kSystem,
                   .description = L"PCI bus"});
    // Adds a disableable network device under the PCI bus, powered by the embedded controller's
    // wired item, so it leaves the bus while that item is off.
    auto wiredAdapter = [&](const std::wstring& id, const std::wstring& description,
                            Values values) {
        add({.instanceId = id,
             .parent = pci,
             .setupClass = &kNet,
             .description = description,
             .disableable = true,
             .interfaceClasses = {kNetInterface},
             .driverValues = std::move(values),
             .radio = notebook::kEcWired});
    };
    // The first three cases add the same adapter with the same id; only the speed-duplex-only case
    // leaves DuplexMode out of its values.
    switch (wired) {
        case Wired::Realtek:
        case Wired::TwoRealtek:
        case Wired::RealtekSpeedDuplexOnly:
            wiredAdapter(L"PCI\\VEN_10EC&DEV_8136&SUBSYS_30B6103C&REV_02\\4&1C3B5E0&0&00E1",
                         kRealtek, RealtekValues(kRealtek, wired != Wired::RealtekSpeedDuplexOnly));
            break;
        case Wired::JMicron:
            wiredAdapter(L"PCI\\VEN_197B&DEV_0260&SUBSYS_0260197B&REV_02\\4&2B3F3E8&0&00E1",
                         kJMicron, {{L"DriverDesc", kJMicron}, {L"*SpeedDuplex", L"0"}});
            break;
    }
    // The wireless adapter carries wirelessProblem as its hardware problem, so a nonzero value
    // shows it with that problem unless it is disabled.
    add({.instanceId = L"PCI\\VEN_168C&DEV_001C&SUBSYS_3067103C&REV_01\\4&33D4C5A&0&00E2",
         .parent = pci,
         .setupClass = &kNet,
         .description = kWireless,
         .disableable = true,
         .hardwareProblem = wirelessProblem,
         .interfaceClasses = {kNetInterface},
         .driverValues = Values{{L"DriverDesc", kWireless}, {L"RadioOff", L"0"}},
         .radio = notebook::kEcWireless});
    // The second wired adapter is added after the wireless one, so it gets a higher devinst and,
    // in the Net class, driver number 0002 after the first adapter's 0000 and the wireless
    // adapter's 0001.
    if (wired == Wired::TwoRealtek) {
        wiredAdapter(L"PCI\\VEN_10EC&DEV_8136&SUBSYS_30B6103C&REV_02\\4&1C3B5E0&0&00E3", kRealtek,
                     RealtekValues(kRealtek, true));
    }
    int usb = add({.instanceId = L"PCI\\VEN_8086&DEV_27C8&SUBSYS_30B6103C&REV_02\\3&21436425&0&E8",
                   .parent = pci,
                   .setupClass = &kUsb,
                   .description = L"Intel(R) 82801G (ICH7 Family) USB Universal Host Controller"});
    int hub = add({.instanceId = L"USB\\ROOT_HUB\\4&2F8D3F0&0",
                   .parent = usb,
                   .setupClass = &kUsb,
                   .description = L"USB Root Hub"});
    // The modem hangs from the USB root hub, is powered by the modem item, and its driver values
    // record COM4 as the attached port.
    add({.instanceId = L"USB\\VID_12D1&PID_1001&MI_00\\6&1A2B3C4D&0&0000",
         .parent = hub,
         .setupClass = &kModem,
         .description = L"HUAWEI Mobile Connect - 3G Modem",
         .friendlyName = L"HUAWEI Mobile Connect - 3G Modem #2",
         .disableable = true,
         .interfaceClasses = {kModemInterface},
         .driverValues =
             Values{{L"DriverDesc", L"HUAWEI Mobile Connect - 3G Modem"}, {L"AttachedTo", L"COM4"}},
         .radio = notebook::kEcModem});
    // present is false, so this disk's row is inserted not present and the tree walk skips it; it
    // has no driverValues, so it gets no driver key.
    add({.instanceId = L"USB\\VID_0781&PID_5567\\4C530001230511115322",
         .parent = hub,
         .setupClass = &kDisk,
         .description = L"USB Mass Storage Device",
         .present = false,
         .disableable = true});
    add({.instanceId = L"ACPI\\ACPI0003\\1",
         .parent = system,
         .setupClass = &kBattery,
         .description = L"Microsoft AC Adapter"});
    // One battery device per bay; PutPreset makes each present while its bay holds a battery.
    for (int bay = 1; bay <= notebook::kBatterySlots; ++bay) {
        // bay makes PutPreset ask BayHoldsBattery instead of using present, so an empty bay's
        // battery device is not present.
        add({.instanceId = BatteryInstanceId(bay),
             .parent = system,
             .setupClass = &kBattery,
             .description = L"Microsoft ACPI-Compliant Control Method Battery",
             .interfaceClasses = {kBatteryInterface},
             .bay = bay});
    }
    // A second child of the root, with no description and no driver key.
    add({.instanceId = L"ROOT\\LEGACY_PAVLIBEBL\\0000", .parent = root, .setupClass = &kLegacy});
    return devices;
}

// Builds a fresh device list for each name that PresetNames lists and returns nullopt for any
// other name; the comparison is case-sensitive. wireless-off is the factory notebook with hardware
// problem 29 on its wireless adapter.
std::optional<std::vector<PresetDevice>> PresetByName(const std::wstring& name) {
    if (name == L"notebook")
        return Notebook(Wired::Realtek, 0);
    if (name == L"jmicron")
        return Notebook(Wired::JMicron, 0);
    if (name == L"speed-duplex")
        return Notebook(Wired::RealtekSpeedDuplexOnly, 0);
    if (name == L"two-wired")
        return Notebook(Wired::TwoRealtek, 0);
    if (name == L"wireless-off")
        return Notebook(Wired::Realtek, 29);
    return std::nullopt;
}

// Windows' interface path: "\\?\" and the instance id with "#" for "\", lower-cased, then "#" and
// the interface class.
std::wstring InterfacePath(const std::wstring& instanceId, const std::wstring& interfaceClass) {
    // Example: instance id "A\B\1" and class "{AB}" give "\\?\a#b#1#{ab}"; the class part is
    // lower-cased as well.
    std::wstring path = L"\\\\?\\";
    for (wchar_t c : instanceId + L"\\" + interfaceClass)
        path += c == L'\\' ? L'#' : static_cast<wchar_t>(std::towlower(c));
    return path;
}

// RegDeleteKeyW takes no key that has subkeys: the subkeys go first.
LSTATUS DeleteTree(HKEY parent, const std::wstring& name) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    for (;;) {
        wchar_t sub[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(key, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        status = DeleteTree(key, sub);
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            return status;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name.c_str());
}

// Stores the reason only when the caller passed a place for it, and always returns false so
// callers can write "return Fail(...)".
bool Fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

// First wipes and rewrites the key of every class in kClasses, not only the preset's classes, so
// keys left by an earlier preset disappear; if the class root cannot be opened, the delete is
// skipped but the write still runs. Then each device with driverValues gets the key "<class
// guid>\NNNN", numbered from 0000 per class in device order, and that relative path goes into
// (*drivers)[i]; devices without values keep an empty string.
bool PutClassKeys(const std::vector<PresetDevice>& devices, std::vector<std::wstring>* drivers,
                  std::string* why) {
    for (const SetupClass* setupClass : kClasses) {
        std::wstring key = std::wstring(kClassRoot) + L"\\" + setupClass->guid;
        HKEY root = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassRoot, 0, KEY_ALL_ACCESS, &root) ==
            ERROR_SUCCESS) {
            LSTATUS status = DeleteTree(root, setupClass->guid);
            RegCloseKey(root);
            if (status != ERROR_SUCCESS)
                return Fail(why,
                            "cannot remove the class keys (error " + std::to_string(status) + ")");
        }
        // The class description goes under the empty value name, then the class name under
        // "Class"; the second write runs only if the first succeeded.
        DWORD status = WriteRegistryString(HKEY_LOCAL_MACHINE, key, L"", setupClass->description);
        if (status == ERROR_SUCCESS)
            status = WriteRegistryString(HKEY_LOCAL_MACHINE, key, L"Class", setupClass->name);
        if (status != ERROR_SUCCESS)
            return Fail(why, "cannot write the class keys (error " + std::to_string(status) + ")");
    }
    // One counter per entry of kClasses, indexed by the class's position that std::find returns.
    int next[std::size(kClasses)] = {};
    drivers->assign(devices.size(), L"");
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& device = devices[i];
        if (!device.driverValues)
            continue;
        auto slot = std::find(std::begin(kClasses), std::end(kClasses), device.setupClass);
        wchar_t number[8];
        // Example: in the notebook preset the wired adapter is the first Net device with values,
        // so it gets "0000" and the wireless adapter "0001"; "%04d" pads the number to four
        // digits.
        std::swprintf(number, 8, L"%04d", next[slot - std::begin(kClasses)]++);
        (*drivers)[i] = std::wstring(device.setupClass->guid) + L"\\" + number;
        std::wstring key = std::wstring(kClassRoot) + L"\\" + (*drivers)[i];
        for (const auto& [name, value] : *device.driverValues) {
            if (DWORD status = WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, value);
                status != ERROR_SUCCESS) {
                return Fail(why,
                            "cannot write a driver key (error " + std::to_string(status) + ")");
            }
        }
    }
    return true;
}

}  // namespace

// The same names PresetByName accepts, with the factory notebook first.
std::vector<std::wstring> PresetNames() {
    return {L"notebook", L"jmicron", L"speed-duplex", L"two-wired", L"wireless-off"};
}

// Order matters here. device_interfaces is emptied before devices, the class keys are written
// before any row so each row can store its driver path, and rows go in preset order so ids holds
// every parent's row id before a child needs it. An unknown name fails before anything is changed;
// a later failure leaves partial changes for the caller's transaction to discard.
bool PutPreset(Database& db, const std::wstring& name, std::string* why) {
    auto devices = PresetByName(name);
    if (!devices)
        return Fail(why, "no device preset is called \"" + ToUtf8(name) + "\"");
    if (!db.Exec("DELETE FROM device_interfaces; DELETE FROM devices"))
        return Fail(why, "cannot clear the device tree: " + db.LastError());
    std::vector<std::wstring> drivers;
    if (!PutClassKeys(*devices, &drivers, why))
        return false;
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < devices->size(); ++i) {
        const auto& device = (*devices)[i];
        auto st = db.Prepare(
            "INSERT INTO devices (parent, instance_id, fold, class_guid, class_name, description, "
            "friendly_name, driver, present, disableable, hardware_problem) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The root's parent of -1 becomes NULL; any other index is looked up in ids, which is
        // filled in the same order as the devices.
        if (device.parent >= 0)
            st.Bind(1, ids[static_cast<std::size_t>(device.parent)]);
        else
            st.BindNull(1);
        // fold holds the upper-cased instance id, the key that DeviceByInstanceId and
        // PutRadioPresence match on so that case does not matter.
        st.Bind(2, device.instanceId)
            .Bind(3, Upcase(device.instanceId))
            .Bind(4, std::wstring_view(device.setupClass->guid))
            .Bind(5, std::wstring_view(device.setupClass->name));
        auto optional = [&](int index, const std::optional<std::wstring>& text) {
            if (text)
                st.Bind(index, *text);
            else
                st.BindNull(index);
        };
        optional(6, device.description);
        optional(7, device.friendlyName);
        // An empty driver path from PutClassKeys means the device has no driver key, so the column
        // is stored as NULL.
        optional(8, drivers[i].empty() ? std::nullopt : std::optional(drivers[i]));
        // A battery follows whether its bay holds a battery, and any other device takes its preset
        // flag. A device with a radio is present only while that embedded controller item also
        // powers devices. Example: with the wired item off, the wired adapter is inserted as not
        // present.
        bool present = device.bay > 0 ? BayHoldsBattery(db, device.bay) : device.present;
        if (device.radio != 0)
            present = present && embedded::RadioPowersDevices(db, device.radio);
        st.Bind(9, present ? 1 : 0)
            .Bind(10, device.disableable ? 1 : 0)
            .Bind(11, static_cast<std::int64_t>(device.hardwareProblem));
        if (!st.Run())
            return Fail(why, "cannot add a device: " + db.LastError());
        // ids[k] becomes the row id of devices[k], read from the database right after its insert.
        ids.push_back(db.LastInsertRowId());
        for (const auto& interfaceClass : device.interfaceClasses) {
            auto in = db.Prepare(
                "INSERT INTO device_interfaces (devinst, class_guid, path) VALUES (?, ?, ?)");
            in.Bind(1, ids.back())
                .Bind(2, interfaceClass)
                .Bind(3, InterfacePath(device.instanceId, interfaceClass));
            if (!in.Run())
                return Fail(why, "cannot add a device interface: " + db.LastError());
        }
    }
    // Inserts or overwrites the preset name, which CurrentPreset and CurrentDevicePreset read back
    // later.
    auto setting = db.Prepare(
        "INSERT INTO settings (key, value) VALUES ('device_preset', ?) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    setting.Bind(1, name);
    if (!setting.Run())
        return Fail(why, "cannot record the device preset: " + db.LastError());
    return true;
}

namespace {

// Rebuilds the recorded preset's device list from its name instead of reading the tables. With no
// recorded name it uses notebook; an unknown recorded name gives nullopt.
std::optional<std::vector<PresetDevice>> CurrentPreset(Database& db) {
    std::wstring name = L"notebook";
    auto current = db.Prepare("SELECT value FROM settings WHERE key = 'device_preset'");
    if (current.Step())
        name = current.WText(0);
    return PresetByName(name);
}

}  // namespace

// Both ids are upper-cased, so any casing of the instance id matches; 0 means the device has no
// radio, is not in the preset, or there is no known preset.
DWORD PresetRadioOf(Database& db, const std::wstring& instanceId) {
    auto devices = CurrentPreset(db);
    if (!devices)
        return 0;
    for (const auto& device : *devices) {
        if (Upcase(device.instanceId) == Upcase(instanceId))
            return device.radio;
    }
    return 0;
}

// Updates the row of every preset device that the item powers, matched through fold. A device
// whose preset flag is not present stays off even when on is true. With no known preset there is
// nothing to update, and the call reports success.
bool PutRadioPresence(Database& db, DWORD item, bool on) {
    auto devices = CurrentPreset(db);
    if (!devices)
        return true;
    for (const auto& device : *devices) {
        if (device.radio != item)
            continue;
        auto st = db.Prepare("UPDATE devices SET present = ? WHERE fold = ?");
        st.Bind(1, on && device.present ? 1 : 0).Bind(2, Upcase(device.instanceId));
        if (!st.Run())
            return false;
    }
    return true;
}

}  // namespace platform::detail
