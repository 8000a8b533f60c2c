// The tables of machine.db.
#pragma once

#include <string>

namespace platform::detail {

// The schema version that this build writes and accepts.
inline constexpr int kSchemaVersion = 1;

// Every CREATE statement of the machine database, applied once when a machine is created.
const std::string& SchemaSql();

}  // namespace platform::detail
