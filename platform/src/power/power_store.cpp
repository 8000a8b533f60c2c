#include "power_store.h"

#include <random>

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
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t high = engine();
    std::uint64_t low = engine();
    GUID guid{};
    guid.Data1 = static_cast<DWORD>(high >> 32);
    guid.Data2 = static_cast<WORD>(high >> 16);
    guid.Data3 = static_cast<WORD>((high & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<BYTE>(low >> (56 - 8 * i));
    guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}

}  // namespace platform::detail
