/*
 * Gives the power area the current machine's database, its text form of GUIDs and fresh random
 * GUIDs. Each call looks up Machine::Current() anew; with no machine, PowerDatabase fails with
 * ERROR_NOT_READY while MachineRunsXp answers true.
 */
#include "power_store.h"

#include "platform/database.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform::detail {

Database* PowerDatabase(DWORD* error) {
    Machine* machine = Machine::Current();
    if (!machine) {
        if (error)
            *error = ERROR_NOT_READY;
        return nullptr;
    }
    return &machine->Db();
}

bool MachineRunsXp() {
    Machine* machine = Machine::Current();
    return !machine || machine->Setting("os", L"xp") == L"xp";
}

std::string PowerGuidKey(const GUID& guid) {
    return ToUtf8(GuidToString(guid, false));
}

bool PowerGuidFromKey(const std::string& key, GUID* guid) {
    return GuidFromString(FromUtf8(key), guid);
}

GUID NewRandomGuid() {
    GUID guid{};
    CoCreateGuid(&guid);
    return guid;
}

}  // namespace platform::detail
