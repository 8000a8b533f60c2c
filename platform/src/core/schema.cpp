#include "schema.h"

namespace platform::detail {

const std::string& SchemaSql() {
    static const std::string sql = R"sql(
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Windows accounts. kind: 'admin', 'limited' or 'service'. profile is the profile folder as a
-- Windows path; uid maps a Linux user to the account.
CREATE TABLE accounts (
    sid TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    domain TEXT NOT NULL,
    kind TEXT NOT NULL,
    uid INTEGER UNIQUE,
    profile TEXT NOT NULL DEFAULT '',
    logged_on INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX accounts_name ON accounts (name COLLATE NOCASE);
)sql";
    return sql;
}

}  // namespace platform::detail
