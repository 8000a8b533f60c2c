/*
 * Puts the factory hardware into the current machine's database once per process and machine,
 * through a MachineOnce that runs AddFactoryHardware, and turns hardware settings into DWORD
 * numbers within range.
 */
#include "hardware_store.h"

#include "ec_model.h"
#include "hub_model.h"
#include "machine_once.h"
#include "pci_model.h"
#include "platform/database.h"
#include "platform/machine.h"
#include "processor_model.h"

namespace platform::hardware {

namespace {

// The factory hardware, the controller's items included.
bool AddFactoryHardware(Database& db) {
    // The && chain stops at the first group that fails to insert, so no later group is added after
    // a failure.
    return AddFactoryCores(db) && AddFactoryPciFunctions(db) && AddFactoryHubRegisters(db) &&
           embedded::AddFactoryEcItems(db);
}

}  // namespace

// Each part is printed in decimal, so {0, 31, 2} becomes "0:31.2".
std::wstring PciAddressText(const PciAddress& address) {
    return std::to_wstring(address.bus) + L":" + std::to_wstring(address.device) + L"." +
           std::to_wstring(address.function);
}

Machine* HardwareMachine() {
    static detail::MachineOnce factory(AddFactoryHardware);
    return factory.Get();
}

DWORD SettingNumber(Machine& machine, const char* key, DWORD fallback) {
    long long value = machine.SettingInt(key, fallback);
    // A value outside 0 to 0xFFFFFFFF also gives the fallback: -1 returns the fallback rather than
    // wrapping to 4294967295.
    return value < 0 || value > 0xFFFFFFFFLL ? fallback : static_cast<DWORD>(value);
}

}  // namespace platform::hardware
