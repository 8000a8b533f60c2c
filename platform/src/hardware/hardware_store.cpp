#include "hardware_store.h"

#include <mutex>
#include <set>

#include "ec_model.h"
#include "hub_model.h"
#include "pci_model.h"
#include "platform/database.h"
#include "platform/machine.h"
#include "processor_model.h"

namespace platform::hardware {

namespace {

// Every statement is INSERT OR IGNORE, so processes that meet a new machine at the same moment
// add the factory rows once.
bool AddFactoryHardware(Database& db) {
    Transaction tx(db);
    if (!tx.Begun())
        return false;
    return AddFactoryCores(db) && AddFactoryPciFunctions(db) && AddFactoryHubRegisters(db) &&
           embedded::AddFactoryEcItems(db) && tx.Commit();
}

}  // namespace

std::wstring PciAddressText(const PciAddress& address) {
    return std::to_wstring(address.bus) + L":" + std::to_wstring(address.device) + L"." +
           std::to_wstring(address.function);
}

Machine* HardwareMachine() {
    static std::mutex mutex;
    static std::set<unsigned> ready;  // by machine generation
    Machine* machine = Machine::Current();
    if (!machine)
        return nullptr;
    std::lock_guard lock(mutex);
    if (!ready.contains(machine->Generation())) {
        if (!AddFactoryHardware(machine->Db()))
            return nullptr;
        ready.insert(machine->Generation());
    }
    return machine;
}

DWORD SettingNumber(Machine& machine, const char* key, DWORD fallback) {
    long long value = machine.SettingInt(key, fallback);
    return value < 0 || value > 0xFFFFFFFFLL ? fallback : static_cast<DWORD>(value);
}

}  // namespace platform::hardware
