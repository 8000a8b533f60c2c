/*
 * Models the PCI functions as rows of pci_functions, each with a bus address, a device object
 * number, a name and a 256-byte configuration blob. AddFactoryPciFunctions seeds the factory table
 * and numbers the device objects in table order. The driver turns a device object name into a
 * number, then the number into a bus address, and then reads or writes configuration bytes through
 * ReadPciConfig and WritePciConfig. Those functions check the range, load the stored blob and ask
 * the hub model whether the function is hidden. A hidden function reads as all ones and ignores
 * writes.
 */
#include "pci_model.h"

#include <cstring>
#include <cwctype>

#include "hub_model.h"
#include "platform/database.h"
#include "platform/text.h"

namespace platform::hardware {

namespace {

constexpr WORD kHubVendor = 0x1F3C;
constexpr WORD kNetworkVendor = 0x1F3D;

struct FactoryFunction {
    PciAddress address;
    const wchar_t* name;
    WORD vendor;
    WORD deviceId;
    BYTE baseClass;
    BYTE subClass;
};

// In the order of their device objects.
constexpr FactoryFunction kFactoryFunctions[] = {
    {{0, 0, 0}, L"host bridge", kHubVendor, 0x2A00, 0x06, 0x00},
    {{0, 2, 0}, L"graphics", kHubVendor, 0x2A02, 0x03, 0x00},
    {{0, 27, 0}, L"HD Audio", kHubVendor, 0x2A1B, 0x04, 0x03},
    {{0, 28, 0}, L"PCI Express port 1", kHubVendor, 0x2A20, 0x06, 0x04},
    {{0, 28, 1}, L"PCI Express port 2", kHubVendor, 0x2A21, 0x06, 0x04},
    {{0, 28, 2}, L"PCI Express port 3", kHubVendor, 0x2A22, 0x06, 0x04},
    {{0, 28, 3}, L"PCI Express port 4", kHubVendor, 0x2A23, 0x06, 0x04},
    {{0, 28, 4}, L"PCI Express port 5", kHubVendor, 0x2A24, 0x06, 0x04},
    {{0, 28, 5}, L"PCI Express port 6", kHubVendor, 0x2A25, 0x06, 0x04},
    {{0, 29, 0}, L"USB controller 1", kHubVendor, 0x2A30, 0x0C, 0x03},
    {{0, 29, 1}, L"USB controller 2", kHubVendor, 0x2A31, 0x0C, 0x03},
    {{0, 29, 2}, L"USB controller 3", kHubVendor, 0x2A32, 0x0C, 0x03},
    {{0, 29, 3}, L"USB controller 4", kHubVendor, 0x2A33, 0x0C, 0x03},
    {{0, 29, 7}, L"USB enhanced controller", kHubVendor, 0x2A37, 0x0C, 0x03},
    {{0, 30, 0}, L"PCI bridge", kHubVendor, 0x2A40, 0x06, 0x04},
    {{0, 30, 3}, L"Modem", kHubVendor, 0x2A43, 0x07, 0x03},
    {{0, 31, 0}, L"I/O controller hub", kHubVendor, kHubDeviceId, 0x06, 0x01},
    {{0, 31, 1}, L"DVD Drive", kHubVendor, 0x2A51, 0x01, 0x01},
    {{0, 31, 2}, L"Serial ATA1", kHubVendor, 0x2A52, 0x01, 0x06},
    {{0, 31, 3}, L"SM Bus", kHubVendor, 0x2A53, 0x0C, 0x05},
    {{0, 31, 5}, L"Serial ATA2", kHubVendor, 0x2A55, 0x01, 0x06},
    {{1, 0, 0}, L"wired network", kNetworkVendor, 0x8168, 0x02, 0x00},
    {{2, 0, 0}, L"wireless network", kNetworkVendor, 0x4318, 0x02, 0x80},
};

// Writes size bytes of value little-endian; the caller keeps offset + size within the 256 bytes.
void Put(std::vector<BYTE>& config, DWORD offset, DWORD value, DWORD size) {
    for (DWORD i = 0; i < size; ++i)
        config[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

// Builds 256 zero bytes, puts the vendor and device identifiers at 0x00-0x03 and the class bytes
// at 0x0A-0x0B, and then lets the hub model add bytes for each function.
std::vector<BYTE> FactoryConfig(const FactoryFunction& function) {
    std::vector<BYTE> config(kConfigSpaceBytes, 0);
    Put(config, 0x00, function.vendor, 2);
    Put(config, 0x02, function.deviceId, 2);
    Put(config, 0x0A, function.subClass, 1);
    Put(config, 0x0B, function.baseClass, 1);
    AddFactoryHubConfig(function.address, config);
    return config;
}

// Checks without overflow, in the same way as the memory range check. Offset 0xFC with length 4
// passes and 0xFD fails; a zero length at offset 256 passes.
bool InRange(DWORD offset, DWORD length) {
    return length <= kConfigSpaceBytes && offset <= kConfigSpaceBytes - length;
}

}  // namespace

// Rows that conflict with existing ones are skipped rather than replaced, so seeding again keeps
// any edited config. object advances for every entry either way, so each number stays tied to its
// table position.
bool AddFactoryPciFunctions(Database& db) {
    auto st = db.Prepare(
        "INSERT OR IGNORE INTO pci_functions (bus, device, function, object, name, config) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    unsigned object = 0;
    for (const auto& function : kFactoryFunctions) {
        auto config = FactoryConfig(function);
        st.Reset();
        st.Bind(1, function.address.bus)
            .Bind(2, function.address.device)
            .Bind(3, function.address.function)
            .Bind(4, object++)
            .Bind(5, std::wstring_view(function.name))
            .BindBlob(6, config.data(), config.size());
        if (!st.Run())
            return false;
    }
    return true;
}

// Accepts the prefix in any letter case followed by exactly four decimal digits.
// \Device\NTPNP_PCI0017 gives 17, while 0032 and above are not below kDeviceObjects and return
// none.
std::optional<unsigned> DeviceObjectNumber(const std::wstring& name) {
    static const std::wstring prefix = L"\\Device\\NTPNP_PCI";
    if (name.size() != prefix.size() + 4 || !EqualsNoCase(name.substr(0, prefix.size()), prefix))
        return std::nullopt;
    unsigned number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return std::nullopt;
        number = number * 10 + static_cast<unsigned>(name[i] - L'0');
    }
    return number < kDeviceObjects ? std::optional<unsigned>(number) : std::nullopt;
}

std::optional<PciAddress> DeviceObjectAddress(Database& db, unsigned number, DWORD renumber) {
    // Undoes the presented shift. With renumber 3, presented number 1 maps to stored (1 + 32 - 3)
    // % 32 = 30. Renumber 0 is the identity, and renumber 35 acts like 3.
    unsigned stored = (number + kDeviceObjects - renumber % kDeviceObjects) % kDeviceObjects;
    auto st = db.Prepare("SELECT bus, device, function FROM pci_functions WHERE object = ?");
    st.Bind(1, stored);
    if (!st.Step())
        return std::nullopt;
    return PciAddress{static_cast<DWORD>(st.Int(0)), static_cast<DWORD>(st.Int(1)),
                      static_cast<DWORD>(st.Int(2))};
}

bool ReadConfigSpace(Database& db, const PciAddress& address, std::vector<BYTE>* config) {
    auto st = db.Prepare(
        "SELECT config FROM pci_functions WHERE bus = ? AND device = ? AND function = ?");
    st.Bind(1, address.bus).Bind(2, address.device).Bind(3, address.function);
    if (!st.Step())
        return false;
    *config = st.Blob(0);
    // A short blob is padded with zeros, so every offset below 256 is in bounds for callers.
    config->resize(kConfigSpaceBytes, 0);
    return true;
}

bool WriteConfigSpace(Database& db, const PciAddress& address, const std::vector<BYTE>& config) {
    auto st = db.Prepare(
        "UPDATE pci_functions SET config = ? WHERE bus = ? AND device = ? AND function = ?");
    st.BindBlob(1, config.data(), config.size())
        .Bind(2, address.bus)
        .Bind(3, address.device)
        .Bind(4, address.function);
    // Succeeds only when exactly one row changed, so an unknown address fails.
    return st.Run() && db.Changes() == 1;
}

DWORD ReadPciConfig(Database& db, const PciAddress& address, DWORD offset, BYTE* data,
                    DWORD length) {
    if (!InRange(offset, length))
        return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> config;
    if (!ReadConfigSpace(db, address, &config))
        return ERROR_FILE_NOT_FOUND;
    // Hiding is checked after the lookup, so an unknown function still gives ERROR_FILE_NOT_FOUND
    // even when the hub would hide it.
    if (HubHidesFunction(db, address)) {
        std::memset(data, 0xFF, length);
        return ERROR_SUCCESS;
    }
    std::memcpy(data, config.data() + offset, length);
    return ERROR_SUCCESS;
}

DWORD WritePciConfig(Database& db, const PciAddress& address, DWORD offset, const BYTE* data,
                     DWORD length) {
    if (!InRange(offset, length))
        return ERROR_INVALID_PARAMETER;
    // Reads, modifies and writes the whole blob inside one transaction. A hidden function returns
    // success without writing or committing anything.
    Transaction tx(db);
    std::vector<BYTE> config;
    if (!ReadConfigSpace(db, address, &config))
        return ERROR_FILE_NOT_FOUND;
    if (HubHidesFunction(db, address))
        return ERROR_SUCCESS;
    std::memcpy(config.data() + offset, data, length);
    return WriteConfigSpace(db, address, config) && tx.Commit() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

std::vector<PciFunctionRow> ListPciFunctions(Database& db) {
    std::vector<PciFunctionRow> rows;
    // Rows come back ordered by device object number, the same order used when they were seeded.
    auto st =
        db.Prepare("SELECT bus, device, function, object, name FROM pci_functions ORDER BY object");
    while (st.Step()) {
        rows.push_back({{static_cast<DWORD>(st.Int(0)), static_cast<DWORD>(st.Int(1)),
                         static_cast<DWORD>(st.Int(2))},
                        static_cast<unsigned>(st.Int(3)),
                        st.WText(4)});
    }
    return rows;
}

}  // namespace platform::hardware
