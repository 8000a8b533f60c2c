// Windows Vista's GUID power schemes over the power tables of machine.db.

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/database.h"
#include "platform/power.h"
#include "platform/system.h"
#include "power_store.h"
#include "read_cache.h"

namespace platform {

namespace {

using detail::PowerGuidKey;

// The checks every call makes first: the root power key is reserved and must be null, and there
// must be a machine.
Database* Open(HKEY root, DWORD* error) {
    if (root) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return detail::PowerDatabase(error);
}

// Runs read(db) in one read snapshot of machine.db with the kept answers active, so that a call
// whose answers were all kept reads nothing. When a commit came between the check of the answers
// and the snapshot's first read, the call runs again with every check inside its snapshot: read
// gives its answers to the caller only after its last read.
template <class Read>
DWORD PowerRead(HKEY root, Read&& read) {
    DWORD error = ERROR_SUCCESS;
    Database* db = Open(root, &error);
    if (!db)
        return error;
    auto run = [&] {
        detail::ReadSnapshot snapshot(*db);
        detail::ReadCacheScope answers(*db);
        return read(*db);
    };
    try {
        return run();
    } catch (const detail::SnapshotMoved&) {
        detail::ChecksInSnapshot inside;
        return run();
    }
}

// What every writer does first: the checks of Open, then a write transaction, which ends with
// Commit or rolls back when the writer returns early.
class SchemeWrite {
  public:
    explicit SchemeWrite(HKEY root) : m_db(Open(root, &m_error)) {
        if (!m_db)
            return;
        m_tx.emplace(*m_db);
        if (!m_tx->Begun())
            m_error = FailedWrite();
    }
    // False when the writer must answer Error() at once.
    [[nodiscard]] bool Ok() const { return m_tx && m_tx->Begun(); }
    [[nodiscard]] DWORD Error() const { return m_error; }
    Database& Db() { return *m_db; }
    // The writer's answer: success when its statements ran and the transaction committed.
    [[nodiscard]] DWORD Commit(bool written) {
        return written && m_tx->Commit() ? ERROR_SUCCESS : FailedWrite();
    }

  private:
    // Windows' schemes are written only by whom the kernel lets write machine.db.
    DWORD FailedWrite() const { return m_db->ReadOnly() ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE; }

    DWORD m_error = ERROR_SUCCESS;
    Database* m_db;
    std::optional<Transaction> m_tx;
};

struct SettingRange {
    std::int64_t min;
    std::int64_t max;
};

// A read's answer: ERROR_SUCCESS with what was found, or why there is nothing.
template <class T>
struct Found {
    DWORD error = ERROR_SUCCESS;
    T value{};
};

// What the power calls ask of the tables again and again (a scheme's values are read one by
// one, each after checking the scheme and the setting), kept while machine.db is unchanged.
struct PowerAnswers {
    std::map<std::string, bool> schemes;
    std::map<std::string, bool> subgroups;
    // By subgroup and setting.
    std::map<std::pair<std::string, std::string>, std::optional<SettingRange>> settings;
    // By scheme, setting and power source (true: AC).
    std::map<std::tuple<std::string, std::string, bool>, Found<std::int64_t>> values;
    // By table, column and row.
    std::map<std::tuple<std::string, std::string, std::string>, Found<std::wstring>> texts;
    // The one row of the active scheme.
    std::map<int, std::optional<std::string>> active;
};

// Whether the row of guid is in the table that sql asks, kept in answers.
bool RowExists(Database& db, std::map<std::string, bool> PowerAnswers::*answers, const char* sql,
               const GUID& guid) {
    const std::string key = PowerGuidKey(guid);
    return detail::Remembered(db, answers, key, [&] {
        auto st = db.Prepare(sql);
        st.Bind(1, key);
        return st.Step();
    });
}

bool SchemeExists(Database& db, const GUID& scheme) {
    return RowExists(db, &PowerAnswers::schemes, "SELECT 1 FROM power_schemes WHERE guid = ?",
                     scheme);
}

bool SubgroupExists(Database& db, const GUID& subgroup) {
    return RowExists(db, &PowerAnswers::subgroups, "SELECT 1 FROM power_subgroups WHERE guid = ?",
                     subgroup);
}

// A null subgroup means the settings that belong to no subgroup, as NO_SUBGROUP_GUID does.
const GUID& SubgroupOrNone(const GUID* subgroup) {
    return subgroup ? *subgroup : NO_SUBGROUP_GUID;
}

// The setting's range when the setting exists in that subgroup.
std::optional<SettingRange> FindSetting(Database& db, const GUID* subgroup, const GUID& setting) {
    std::pair<std::string, std::string> key{PowerGuidKey(SubgroupOrNone(subgroup)),
                                            PowerGuidKey(setting)};
    return detail::Remembered(
        db, &PowerAnswers::settings, key, [&]() -> std::optional<SettingRange> {
            auto st = db.Prepare(
                "SELECT min_value, max_value FROM power_settings WHERE guid = ? AND subgroup = ?");
            st.Bind(1, key.second).Bind(2, key.first);
            if (!st.Step())
                return std::nullopt;
            return SettingRange{st.Int(0), st.Int(1)};
        });
}

DWORD ReadValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting,
                     LPDWORD value, bool ac) {
    if (!scheme || !setting || !value)
        return ERROR_INVALID_PARAMETER;
    return PowerRead(root, [&](Database& db) -> DWORD {
        if (!FindSetting(db, subgroup, *setting))
            return ERROR_FILE_NOT_FOUND;
        std::tuple<std::string, std::string, bool> key{PowerGuidKey(*scheme),
                                                       PowerGuidKey(*setting), ac};
        auto found = detail::Remembered(db, &PowerAnswers::values, key, [&] {
            auto st =
                db.Prepare(ac ? "SELECT ac FROM power_values WHERE scheme = ? AND setting = ?"
                              : "SELECT dc FROM power_values WHERE scheme = ? AND setting = ?");
            st.Bind(1, std::get<0>(key)).Bind(2, std::get<1>(key));
            if (!st.Step())
                return Found<std::int64_t>{st.Ok() ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD};
            return Found<std::int64_t>{ERROR_SUCCESS, st.Int(0)};
        });
        if (found.error == ERROR_SUCCESS)
            *value = static_cast<DWORD>(found.value);
        return found.error;
    });
}

DWORD WriteValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting,
                      DWORD value, bool ac) {
    if (!scheme || !setting)
        return ERROR_INVALID_PARAMETER;
    SchemeWrite write(root);
    if (!write.Ok())
        return write.Error();
    Database* db = &write.Db();
    auto range = FindSetting(*db, subgroup, *setting);
    if (!range || !SchemeExists(*db, *scheme))
        return ERROR_FILE_NOT_FOUND;
    if (value < range->min || value > range->max)
        return ERROR_INVALID_PARAMETER;
    // Every scheme has a value of every setting; should one be missing, both sources start from
    // the value written.
    auto st = db->Prepare(
        ac ? "INSERT INTO power_values (scheme, setting, ac, dc) VALUES (?1, ?2, ?3, ?3) "
             "ON CONFLICT (scheme, setting) DO UPDATE SET ac = excluded.ac"
           : "INSERT INTO power_values (scheme, setting, ac, dc) VALUES (?1, ?2, ?3, ?3) "
             "ON CONFLICT (scheme, setting) DO UPDATE SET dc = excluded.dc");
    st.Bind(1, PowerGuidKey(*scheme))
        .Bind(2, PowerGuidKey(*setting))
        .Bind(3, static_cast<std::int64_t>(value));
    return write.Commit(st.Run());
}

// Which row a name or description belongs to: a setting, a subgroup or a scheme.
struct TextOwner {
    const char* table;
    std::string key;
};

DWORD FindTextOwner(Database& db, const GUID* scheme, const GUID* subgroup, const GUID* setting,
                    TextOwner* owner) {
    if (scheme && (subgroup || setting) && !SchemeExists(db, *scheme))
        return ERROR_FILE_NOT_FOUND;
    if (setting) {
        if (!FindSetting(db, subgroup, *setting))
            return ERROR_FILE_NOT_FOUND;
        *owner = {"power_settings", PowerGuidKey(*setting)};
        return ERROR_SUCCESS;
    }
    if (subgroup && *subgroup != NO_SUBGROUP_GUID) {
        if (!SubgroupExists(db, *subgroup))
            return ERROR_FILE_NOT_FOUND;
        *owner = {"power_subgroups", PowerGuidKey(*subgroup)};
        return ERROR_SUCCESS;
    }
    if (!scheme)
        return ERROR_INVALID_PARAMETER;
    if (!SchemeExists(db, *scheme))
        return ERROR_FILE_NOT_FOUND;
    *owner = {"power_schemes", PowerGuidKey(*scheme)};
    return ERROR_SUCCESS;
}

// Copies text with its NUL into a caller's byte buffer of *bufferSize bytes; ERROR_MORE_DATA,
// with the size needed, when it does not fit.
DWORD CopyText(const std::wstring& text, UCHAR* buffer, LPDWORD bufferSize) {
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (!buffer || *bufferSize < needed) {
        *bufferSize = needed;
        return ERROR_MORE_DATA;
    }
    // The buffer is a byte buffer and need not be aligned for wchar_t.
    std::memcpy(buffer, text.c_str(), needed);
    *bufferSize = needed;
    return ERROR_SUCCESS;
}

DWORD ReadText(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting,
               UCHAR* buffer, LPDWORD bufferSize, const char* column) {
    if (!bufferSize)
        return ERROR_INVALID_PARAMETER;
    return PowerRead(root, [&](Database& db) -> DWORD {
        TextOwner owner;
        const DWORD error = FindTextOwner(db, scheme, subgroup, setting, &owner);
        if (error != ERROR_SUCCESS)
            return error;
        std::tuple<std::string, std::string, std::string> key{owner.table, column, owner.key};
        auto found = detail::Remembered(db, &PowerAnswers::texts, key, [&] {
            auto st = db.Prepare(std::string("SELECT ") + column + " FROM " + owner.table +
                                 " WHERE guid = ?");
            st.Bind(1, owner.key);
            if (!st.Step())
                return Found<std::wstring>{st.Ok() ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD};
            return Found<std::wstring>{ERROR_SUCCESS, st.WText(0)};
        });
        if (found.error != ERROR_SUCCESS)
            return found.error;
        return CopyText(found.value, buffer, bufferSize);
    });
}

DWORD WriteText(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting,
                const UCHAR* buffer, DWORD bufferSize, const char* column) {
    if (!buffer)
        return ERROR_INVALID_PARAMETER;
    std::wstring text;
    for (DWORD at = 0; at + sizeof(wchar_t) <= bufferSize; at += sizeof(wchar_t)) {
        wchar_t c;
        std::memcpy(&c, buffer + at, sizeof c);
        if (c == 0)
            break;
        text.push_back(c);
    }
    SchemeWrite write(root);
    if (!write.Ok())
        return write.Error();
    TextOwner owner;
    const DWORD error = FindTextOwner(write.Db(), scheme, subgroup, setting, &owner);
    if (error != ERROR_SUCCESS)
        return error;
    auto st = write.Db().Prepare(std::string("UPDATE ") + owner.table + " SET " + column +
                                 " = ? WHERE guid = ?");
    st.Bind(1, text).Bind(2, owner.key);
    return write.Commit(st.Run());
}

DWORD ReadRange(HKEY root, const GUID* subgroup, const GUID* setting, LPDWORD value, bool max) {
    if (!setting || !value)
        return ERROR_INVALID_PARAMETER;
    return PowerRead(root, [&](Database& db) -> DWORD {
        auto range = FindSetting(db, subgroup, *setting);
        if (!range)
            return ERROR_FILE_NOT_FOUND;
        *value = static_cast<DWORD>(max ? range->max : range->min);
        return ERROR_SUCCESS;
    });
}

// A GUID in memory from LocalAlloc, as the functions that hand one out allocate it.
GUID* AllocateGuid(const GUID& guid) {
    auto* memory = static_cast<GUID*>(LocalAlloc(LPTR, sizeof(GUID)));
    if (memory)
        *memory = guid;
    return memory;
}

std::optional<std::string> ActiveSchemeKey(Database& db) {
    return detail::Remembered(db, &PowerAnswers::active, 0, [&]() -> std::optional<std::string> {
        auto st = db.Prepare("SELECT scheme FROM power_active_scheme WHERE id = 0");
        if (!st.Step())
            return std::nullopt;
        return st.Text(0);
    });
}

}  // namespace

DWORD PowerEnumerate(HKEY root, const GUID* scheme, const GUID* subgroup,
                     POWER_DATA_ACCESSOR access, ULONG index, UCHAR* buffer, DWORD* bufferSize) {
    if (!bufferSize)
        return ERROR_INVALID_PARAMETER;
    return PowerRead(root, [&](Database& db) -> DWORD {
        std::optional<Statement> st;
        switch (access) {
            case ACCESS_SCHEME:
                st.emplace(
                    db.Prepare("SELECT guid FROM power_schemes ORDER BY guid LIMIT 1 OFFSET ?"));
                st->Bind(1, static_cast<std::int64_t>(index));
                break;
            case ACCESS_SUBGROUP:
                if (!scheme)
                    return ERROR_INVALID_PARAMETER;
                if (!SchemeExists(db, *scheme))
                    return ERROR_FILE_NOT_FOUND;
                st.emplace(
                    db.Prepare("SELECT DISTINCT s.subgroup FROM power_values v "
                               "JOIN power_settings s ON s.guid = v.setting WHERE v.scheme = ? "
                               "ORDER BY s.subgroup LIMIT 1 OFFSET ?"));
                st->Bind(1, PowerGuidKey(*scheme)).Bind(2, static_cast<std::int64_t>(index));
                break;
            case ACCESS_INDIVIDUAL_SETTING:
                if (!scheme)
                    return ERROR_INVALID_PARAMETER;
                if (!SchemeExists(db, *scheme))
                    return ERROR_FILE_NOT_FOUND;
                if (subgroup && *subgroup != NO_SUBGROUP_GUID && !SubgroupExists(db, *subgroup))
                    return ERROR_FILE_NOT_FOUND;
                st.emplace(
                    db.Prepare("SELECT v.setting FROM power_values v "
                               "JOIN power_settings s ON s.guid = v.setting "
                               "WHERE v.scheme = ? AND s.subgroup = ? "
                               "ORDER BY v.setting LIMIT 1 OFFSET ?"));
                st->Bind(1, PowerGuidKey(*scheme))
                    .Bind(2, PowerGuidKey(SubgroupOrNone(subgroup)))
                    .Bind(3, static_cast<std::int64_t>(index));
                break;
            default:
                return ERROR_INVALID_PARAMETER;
        }
        if (!st->Step())
            return st->Ok() ? ERROR_NO_MORE_ITEMS : ERROR_CANTREAD;
        GUID found;
        if (!detail::PowerGuidFromKey(st->Text(0), &found))
            return ERROR_INVALID_DATA;
        if (!buffer || *bufferSize < sizeof(GUID)) {
            *bufferSize = sizeof(GUID);
            return ERROR_MORE_DATA;
        }
        std::memcpy(buffer, &found, sizeof found);
        *bufferSize = sizeof(GUID);
        return ERROR_SUCCESS;
    });
}

DWORD PowerGetActiveScheme(HKEY root, GUID** active) {
    if (!active)
        return ERROR_INVALID_PARAMETER;
    GUID guid;
    const DWORD error = PowerRead(root, [&](Database& db) -> DWORD {
        auto key = ActiveSchemeKey(db);
        return key && detail::PowerGuidFromKey(*key, &guid) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (error != ERROR_SUCCESS)
        return error;
    GUID* memory = AllocateGuid(guid);
    if (!memory)
        return ERROR_NOT_ENOUGH_MEMORY;
    *active = memory;
    return ERROR_SUCCESS;
}

DWORD PowerSetActiveScheme(HKEY root, const GUID* scheme) {
    if (!scheme)
        return ERROR_INVALID_PARAMETER;
    SchemeWrite write(root);
    if (!write.Ok())
        return write.Error();
    if (!SchemeExists(write.Db(), *scheme))
        return ERROR_FILE_NOT_FOUND;
    auto st = write.Db().Prepare(
        "INSERT INTO power_active_scheme (id, scheme) VALUES (0, ?) "
        "ON CONFLICT (id) DO UPDATE SET scheme = excluded.scheme");
    st.Bind(1, PowerGuidKey(*scheme));
    return write.Commit(st.Run());
}

DWORD PowerReadACValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, LPDWORD value) {
    return ReadValueIndex(root, scheme, subgroup, setting, value, true);
}

DWORD PowerReadDCValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, LPDWORD value) {
    return ReadValueIndex(root, scheme, subgroup, setting, value, false);
}

DWORD PowerWriteACValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                             const GUID* setting, DWORD value) {
    return WriteValueIndex(root, scheme, subgroup, setting, value, true);
}

DWORD PowerWriteDCValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                             const GUID* setting, DWORD value) {
    return WriteValueIndex(root, scheme, subgroup, setting, value, false);
}

DWORD PowerReadFriendlyName(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, UCHAR* buffer, LPDWORD bufferSize) {
    return ReadText(root, scheme, subgroup, setting, buffer, bufferSize, "name");
}

DWORD PowerReadDescription(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting,
                           UCHAR* buffer, LPDWORD bufferSize) {
    return ReadText(root, scheme, subgroup, setting, buffer, bufferSize, "description");
}

DWORD PowerWriteFriendlyName(HKEY root, const GUID* scheme, const GUID* subgroup,
                             const GUID* setting, const UCHAR* buffer, DWORD bufferSize) {
    return WriteText(root, scheme, subgroup, setting, buffer, bufferSize, "name");
}

DWORD PowerWriteDescription(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, const UCHAR* buffer, DWORD bufferSize) {
    return WriteText(root, scheme, subgroup, setting, buffer, bufferSize, "description");
}

DWORD PowerDuplicateScheme(HKEY root, const GUID* source, GUID** destination) {
    if (!source || !destination)
        return ERROR_INVALID_PARAMETER;
    SchemeWrite write(root);
    if (!write.Ok())
        return write.Error();
    Database* db = &write.Db();
    bool allocate = *destination == nullptr;
    GUID target = allocate ? detail::NewRandomGuid() : **destination;
    // The memory is taken before anything is written, so that a failure leaves no scheme behind.
    GUID* memory = allocate ? AllocateGuid(target) : nullptr;
    if (allocate && !memory)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto fail = [&](DWORD code) {
        if (memory)
            LocalFree(memory);
        return code;
    };
    if (!SchemeExists(*db, *source))
        return fail(ERROR_FILE_NOT_FOUND);
    if (SchemeExists(*db, target))
        return fail(ERROR_ALREADY_EXISTS);
    auto scheme = db->Prepare(
        "INSERT INTO power_schemes (guid, name, description) "
        "SELECT ?2, name, description FROM power_schemes WHERE guid = ?1");
    scheme.Bind(1, PowerGuidKey(*source)).Bind(2, PowerGuidKey(target));
    auto values = db->Prepare(
        "INSERT INTO power_values (scheme, setting, ac, dc) "
        "SELECT ?2, setting, ac, dc FROM power_values WHERE scheme = ?1");
    values.Bind(1, PowerGuidKey(*source)).Bind(2, PowerGuidKey(target));
    if (write.Commit(scheme.Run() && values.Run()) != ERROR_SUCCESS)
        return fail(ERROR_CANTWRITE);
    if (allocate)
        *destination = memory;
    return ERROR_SUCCESS;
}

DWORD PowerDeleteScheme(HKEY root, const GUID* scheme) {
    if (!scheme)
        return ERROR_INVALID_PARAMETER;
    SchemeWrite write(root);
    if (!write.Ok())
        return write.Error();
    if (!SchemeExists(write.Db(), *scheme))
        return ERROR_FILE_NOT_FOUND;
    if (ActiveSchemeKey(write.Db()) == PowerGuidKey(*scheme))
        return ERROR_ACCESS_DENIED;
    auto st = write.Db().Prepare("DELETE FROM power_schemes WHERE guid = ?");
    st.Bind(1, PowerGuidKey(*scheme));
    return write.Commit(st.Run());
}

DWORD PowerReadValueMin(HKEY root, const GUID* subgroup, const GUID* setting, LPDWORD value) {
    return ReadRange(root, subgroup, setting, value, false);
}

DWORD PowerReadValueMax(HKEY root, const GUID* subgroup, const GUID* setting, LPDWORD value) {
    return ReadRange(root, subgroup, setting, value, true);
}

}  // namespace platform
