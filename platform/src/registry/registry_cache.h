// The registry's lookups of hives, keys and subkey lists, answered from the connection's read
// cache while one is active (see read_cache.h) and from machine.db otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "read_cache.h"
#include "registry_store.h"

namespace platform::detail {

// A subkey as the enumeration lists it.
struct SubkeyRow {
    std::wstring name;
    std::int64_t lastWrite = 0;
};
using SubkeyList = std::vector<SubkeyRow>;

// A value as stored: its type and its data.
struct StoredValue {
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

// What the registry's lookups have answered since the database last changed.
struct RegistryAnswers {
    std::map<std::string, std::optional<HiveRow>> hiveByMount;  // by folded mount name
    std::map<std::int64_t, std::optional<HiveRow>> hiveById;
    std::map<std::pair<std::int64_t, std::string>, std::optional<std::int64_t>> childKey;
    std::unordered_map<std::int64_t, bool> reachable;
    std::unordered_map<std::int64_t, std::shared_ptr<const SubkeyList>> subkeys;
    // By key id and folded value name; null when the key has no such value.
    std::map<std::pair<std::int64_t, std::string>, std::shared_ptr<const StoredValue>> values;
};

// The subkeys of a key in the order the enumeration gives them; null on a database error.
std::shared_ptr<const SubkeyList> OrderedSubkeys(Database& db, std::int64_t parent);

}  // namespace platform::detail
