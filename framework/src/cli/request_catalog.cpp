/*
 * Describes each request the command line knows as a static catalogue. Each entry names a request,
 * the record its parameters are packed into, how its result is shown, the result capacity, the
 * space-separated fields it needs, and whether a negative integer result means failure. Records
 * list fields with byte offsets and sizes taken from the structs in mirel/records.h, so SetField
 * can write a command-line value straight into a parameter buffer and FieldText can read one back
 * out of a result. Fields are looked up by folded spelling or alias. NearestRequests ranks
 * catalogue names by edit distance to suggest matches for a mistyped request.
 */
#include "request_catalog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "mirel/records.h"

namespace mirel::cli {

namespace {

// Takes the offset and size from the struct member itself, so each entry follows the struct
// layout.
#define MIREL_FIELD(record, member, fieldName, fieldAlias, fieldType)                      \
    Field {                                                                                \
        fieldName, fieldAlias, fieldType, offsetof(record, member), sizeof(record::member) \
    }

// A record holding one 4-byte signed integer at offset 0, for requests whose only parameter is a
// single number; alias is an optional second spelling.
Record IntRecord(std::string_view name, std::string_view alias = {}) {
    return Record{"int", 4, {Field{name, alias, FieldType::Int32, 0, 4}}};
}

// Expands the AC and DC arrays into one Int32 field per item, each 4 bytes past the previous one
// from the array's offset. This relies on each array element being a contiguous 4-byte integer.
Record SchemeAllRecord() {
    static constexpr std::string_view kItems[PM_ITEM_COUNT] = {
        "CpuSpeed",       "BacklightLevel", "LanSpeed",  "GLIMR", "MonitorOffTimeOut",
        "StandbyTimeOut", "Wifi",           "LANStatus", "3G"};
    // Field names are string_views, so the generated names must outlive the record. Reserving all
    // 2 * PM_ITEM_COUNT slots up front keeps push_back from reallocating, which would leave the
    // earlier views dangling.
    static std::vector<std::string> names;  // keeps the generated names alive
    using R = PM_Power_Scheme_Data_ALL;
    Record record{"PM_Power_Scheme_Data_ALL",
                  sizeof(R),
                  {MIREL_FIELD(R, name, "name", "", FieldType::Text),
                   MIREL_FIELD(R, desc, "desc", "description", FieldType::Text),
                   MIREL_FIELD(R, id, "id", "scheme", FieldType::Int32)}};
    names.reserve(2 * PM_ITEM_COUNT);
    for (const char* source : {"AC", "DC"}) {
        std::size_t base = std::strcmp(source, "AC") == 0 ? offsetof(R, AC) : offsetof(R, DC);
        for (int item = 0; item < PM_ITEM_COUNT; ++item) {
            // Names look like AC.CpuSpeed, which folds to accpuspeed, so ac-cpu-speed or
            // AC_CpuSpeed name the same field.
            names.push_back(std::string(source) + "." + std::string(kItems[item]));
            record.fields.push_back(Field{
                names.back(), {}, FieldType::Int32, base + 4 * static_cast<std::size_t>(item), 4});
        }
    }
    // These fields follow the AC and DC items in the field list, so usage lines list them last.
    record.fields.push_back(MIREL_FIELD(R, IfDefault, "IfDefault", "", FieldType::Int32));
    record.fields.push_back(MIREL_FIELD(R, IconNum, "IconNum", "icon", FieldType::Int32));
    record.fields.push_back(MIREL_FIELD(R, IfShow, "IfShow", "show", FieldType::Int32));
    return record;
}

// valueAlias names the last field as QUERY_SCHEME and EDIT_SCHEME use it ("value") or as
// GET_SCHEME_VAR_OPT_VALUE does ("index").
Record VariableRecord(std::string_view valueAlias) {
    return Record{"PM_Variable_Data",
                  sizeof(PM_Variable_Data),
                  {MIREL_FIELD(PM_Variable_Data, schemeID, "schemeID", "scheme", FieldType::Int32),
                   MIREL_FIELD(PM_Variable_Data, ifAC, "ifAC", "ac", FieldType::Int32),
                   MIREL_FIELD(PM_Variable_Data, valName, "valName", "name", FieldType::Text),
                   MIREL_FIELD(PM_Variable_Data, val, "val", valueAlias, FieldType::Int32)}};
}

// The two records share one layout and differ only in the last field's alias, so val= works for
// both, value= works only for kVariable and index= only for kOptionIndex.
const Record kVariable = VariableRecord("value");
const Record kOptionIndex = VariableRecord("index");

const Record kSchemeName{
    "PM_Scheme_Name_Data",
    sizeof(PM_Scheme_Name_Data),
    {MIREL_FIELD(PM_Scheme_Name_Data, name, "name", "", FieldType::Text),
     MIREL_FIELD(PM_Scheme_Name_Data, desc, "desc", "description", FieldType::Text),
     MIREL_FIELD(PM_Scheme_Name_Data, copyFrom, "copyFrom", "", FieldType::Int32),
     MIREL_FIELD(PM_Scheme_Name_Data, reserved, "reserved", "", FieldType::Int32)}};

const Record kConfig{"PM_Config_Data",
                     sizeof(PM_Config_Data),
                     {MIREL_FIELD(PM_Config_Data, kind, "kind", "", FieldType::Int32),
                      MIREL_FIELD(PM_Config_Data, file, "file", "", FieldType::Text),
                      MIREL_FIELD(PM_Config_Data, section, "section", "", FieldType::Text),
                      MIREL_FIELD(PM_Config_Data, key, "key", "", FieldType::Text),
                      MIREL_FIELD(PM_Config_Data, string, "string", "text", FieldType::Text),
                      MIREL_FIELD(PM_Config_Data, defaultValue, "default", "", FieldType::Int32),
                      MIREL_FIELD(PM_Config_Data, value, "value", "", FieldType::Int32)}};

const Record kAutoRun{
    "PM_AutoRun_Data",
    sizeof(PM_AutoRun_Data),
    {MIREL_FIELD(PM_AutoRun_Data, bAutoRun, "bAutoRun", "autorun", FieldType::Int32),
     MIREL_FIELD(PM_AutoRun_Data, path, "path", "", FieldType::Text)}};

const Record kPowerInfo{
    "PM_Power_Info_Data",
    sizeof(PM_Power_Info_Data),
    {MIREL_FIELD(PM_Power_Info_Data, state, "state", "", FieldType::Int32),
     MIREL_FIELD(PM_Power_Info_Data, percent, "percent", "", FieldType::Int32),
     MIREL_FIELD(PM_Power_Info_Data, seconds, "seconds", "", FieldType::Int32)}};

// Chemistry is Chars and may fill its array without a terminator. ecWord is split by hand into
// three UInt32 fields at +0, +4 and +8, so only its first 12 bytes are named.
const Record kBatteryInfo{
    "PM_Battery_Info_Data",
    sizeof(PM_Battery_Info_Data),
    {MIREL_FIELD(PM_Battery_Info_Data, state, "state", "", FieldType::Int32),
     MIREL_FIELD(PM_Battery_Info_Data, percent, "percent", "", FieldType::Int32),
     MIREL_FIELD(PM_Battery_Info_Data, seconds, "seconds", "", FieldType::Int32),
     MIREL_FIELD(PM_Battery_Info_Data, DesignedCapacity, "DesignedCapacity", "", FieldType::UInt32),
     MIREL_FIELD(PM_Battery_Info_Data, FullChargedCapacity, "FullChargedCapacity", "",
                 FieldType::UInt32),
     MIREL_FIELD(PM_Battery_Info_Data, Chemistry, "Chemistry", "", FieldType::Chars),
     Field{"ecWord0", "", FieldType::UInt32, offsetof(PM_Battery_Info_Data, ecWord), 4},
     Field{"ecWord1", "", FieldType::UInt32, offsetof(PM_Battery_Info_Data, ecWord) + 4, 4},
     Field{"ecWord2", "", FieldType::UInt32, offsetof(PM_Battery_Info_Data, ecWord) + 8, 4}}};

#undef MIREL_FIELD

const Record kSchemeAll = SchemeAllRecord();
const Record kCode = IntRecord("code");
const Record kLevel = IntRecord("level");
const Record kValue = IntRecord("value");
// The alias lets scheme=3 and id=3 set the same word.
const Record kScheme = IntRecord("scheme", "id");
const Record kWhich = IntRecord("which");
const Record kBattery = IntRecord("battery");

// Int results get exactly 4 bytes, the only size IntResult in main turns into a value; text
// results get 512.
constexpr std::uint32_t kIntCapacity = 4;
constexpr std::uint32_t kTextCapacity = 512;

// FindRequest matches these names exactly as written. Entries give the name, the parameter record
// or nullptr, the result kind, the record used to print a Record result, the result capacity, the
// needed field names separated by single spaces, and true where a negative integer result means
// failure. A needs name that matches no field of the parameter record is skipped by NeededFields.
const RequestInfo kRequests[] = {
    {"GET_CPU_SPEED", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_CPU_SPEED", &kCode, ResultKind::None, nullptr, 0, "code"},
    {"GET_MAX_LCD_BRIGHTNESS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_LCD_BRIGHTNESS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_LCD_BRIGHTNESS", &kLevel, ResultKind::None, nullptr, 0, "level"},
    {"GET_LAN_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_LAN_STATUS", &kValue, ResultKind::None, nullptr, 0, "value"},
    {"GET_LAN_ENABLED_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_WIRELESS_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_WIRELESS_STATUS", &kValue, ResultKind::None, nullptr, 0, "value"},
    {"GET_WIRELESS_ENABLED_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_LAN_SPEED", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_LAN_SPEED", &kCode, ResultKind::None, nullptr, 0, "code"},
    {"GET_3G_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_3G_STATUS", &kValue, ResultKind::None, nullptr, 0, "value"},
    {"GET_GLIMR_LEVEL", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_GLIMR_LEVEL", &kLevel, ResultKind::None, nullptr, 0, "level"},
    {"GET_BATTERY_INFO", &kBattery, ResultKind::Record, &kBatteryInfo, sizeof(PM_Battery_Info_Data),
     "battery"},
    {"ADD_SCHEME", &kSchemeName, ResultKind::Int, nullptr, kIntCapacity, "name copyFrom", true},
    {"EDIT_SCHEME", &kVariable, ResultKind::Int, nullptr, kIntCapacity, "schemeID ifAC valName val",
     true},
    {"DELETE_SCHEME", &kScheme, ResultKind::Int, nullptr, kIntCapacity, "scheme", true},
    {"QUERY_SCHEME", &kVariable, ResultKind::Int, nullptr, kIntCapacity, "schemeID ifAC valName"},
    {"GET_BATTERY_COUNT", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_SCHEME_NAME", &kScheme, ResultKind::Record, &kSchemeName, sizeof(PM_Scheme_Name_Data),
     "scheme"},
    {"GET_ACTIVE_SCHEME", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"POST_DOWN_INTERFACE", nullptr, ResultKind::None, nullptr, 0},
    {"GET_USERID", nullptr, ResultKind::Text, nullptr, kTextCapacity},
    {"GET_POWER_INFO", nullptr, ResultKind::Record, &kPowerInfo, sizeof(PM_Power_Info_Data)},
    {"GET_SCHEME_VAR_COUNT", &kVariable, ResultKind::Int, nullptr, kIntCapacity, "valName"},
    {"GET_SCHEME_VAR_OPT_VALUE", &kOptionIndex, ResultKind::Int, nullptr, kIntCapacity,
     "valName val"},
    {"INIT_CFG_FILE", nullptr, ResultKind::None, nullptr, 0},
    {"GET_INT_FROM_CONFIG", &kConfig, ResultKind::Int, nullptr, kIntCapacity,
     "kind file section key"},
    {"GET_STR_FROM_CONFIG", &kConfig, ResultKind::Text, nullptr, kTextCapacity,
     "kind file section key"},
    {"PUT_INT_INTO_CONFIG", &kConfig, ResultKind::None, nullptr, 0, "kind file section key value"},
    {"PUT_STR_INTO_CONFIG", &kConfig, ResultKind::None, nullptr, 0, "kind file section key string"},
    {"ADD_SCHEME_ALL", &kSchemeAll, ResultKind::Int, nullptr, kIntCapacity, "id name", true},
    {"QUERY_SCHEME_ALL", &kScheme, ResultKind::Record, &kSchemeAll,
     sizeof(PM_Power_Scheme_Data_ALL), "scheme"},
    {"EDIT_SCHEME_ALL", &kSchemeAll, ResultKind::Int, nullptr, kIntCapacity, "id name", true},
    {"APPLY_SCHEME", &kScheme, ResultKind::Int, nullptr, kIntCapacity, "scheme", true},
    {"CLEAR_SCHEMES", &kWhich, ResultKind::None, nullptr, 0, "which"},
    {"AUTORUN_PAVRA", &kAutoRun, ResultKind::None, nullptr, 0, "bAutoRun path"},
};

// The spelling used for matching: lower case without '-', '_' and '.'.
std::string Folded(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '-' || c == '_' || c == '.')
            continue;
        // The cast to unsigned char keeps tolower defined for bytes above 127; for example
        // "Apply-Scheme" folds to "applyscheme".
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The edits (insertions, deletions, replacements) that turn one text into the other.
std::size_t Distance(std::string_view from, std::string_view to) {
    // A one-row Levenshtein table: row[j] holds the distance from the first i characters of from
    // to the first j of to, and diagonal carries the previous row's value at j-1. For example,
    // getlan to setlan is 1.
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// A placeholder of the field's kind for usage lines.
std::string_view Placeholder(const Field& field) {
    return field.type == FieldType::Text || field.type == FieldType::Chars ? "TEXT" : "N";
}

}  // namespace

// The whole array, in catalogue order, which is also the order mirel list prints.
std::span<const RequestInfo> Requests() {
    return kRequests;
}

// Exact, case-sensitive match; folding is used only for suggestions, so apply_scheme is not found
// but is suggested.
const RequestInfo* FindRequest(std::string_view name) {
    for (const auto& request : kRequests) {
        if (request.name == name)
            return &request;
    }
    return nullptr;
}

std::vector<std::string_view> NearestRequests(std::string_view name) {
    // Compared folded, so that "apply-scheme" is next to APPLY_SCHEME; a name sharing the given
    // text as a part (GET_LAN for every GET_LAN_...) counts as near as well.
    const std::string wanted = Folded(name);
    std::vector<std::pair<std::size_t, std::string_view>> ranked;
    for (const auto& request : kRequests) {
        const std::string folded = Folded(request.name);
        std::size_t distance = Distance(wanted, folded);
        // The containment shortcut needs at least 3 folded characters, so that a very short input
        // does not count as near to almost every name.
        if (wanted.size() >= 3 && folded.find(wanted) != std::string::npos)
            distance = std::min<std::size_t>(distance, 1);
        // The threshold grows with the candidate: 2, or a third of its folded length if that is
        // more. For example, applyscheme with 11 characters accepts a distance of up to 3.
        if (distance <= std::max<std::size_t>(2, folded.size() / 3))
            ranked.emplace_back(distance, request.name);
    }
    // stable_sort keeps catalogue order among equal distances, so ties go to the earlier entry,
    // and only the first three are kept.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string_view> nearest;
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i)
        nearest.push_back(ranked[i].second);
    return nearest;
}

// Splits needs at single spaces and looks each name up in the parameter record, dropping names
// that match no field; a request without a parameter record needs nothing. For example, "name
// copyFrom" on kSchemeName gives the name and copyFrom fields.
std::vector<const Field*> NeededFields(const RequestInfo& request) {
    std::vector<const Field*> fields;
    std::string_view rest = request.needs;
    while (!rest.empty() && request.params) {
        const std::size_t blank = rest.find(' ');
        const std::string_view name = rest.substr(0, blank);
        if (const Field* field = FindField(*request.params, name))
            fields.push_back(field);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return fields;
}

// Needed fields come first in needs order, then the remaining fields in record order inside
// brackets; for example ADD_SCHEME gives ADD_SCHEME name=TEXT copyFrom=N [desc=TEXT] [reserved=N].
std::string RequestUsage(const RequestInfo& request) {
    std::string usage(request.name);
    const std::vector<const Field*> needed = NeededFields(request);
    for (const Field* field : needed) {
        usage += " " + std::string(field->name) + "=" + std::string(Placeholder(*field));
    }
    if (request.params) {
        for (const auto& field : request.params->fields) {
            if (std::find(needed.begin(), needed.end(), &field) == needed.end()) {
                usage +=
                    " [" + std::string(field.name) + "=" + std::string(Placeholder(field)) + "]";
            }
        }
    }
    return usage;
}

// Compares the folded name with each field's folded name and, if it has one, its folded alias; the
// first match in record order wins.
const Field* FindField(const Record& record, std::string_view name) {
    std::string wanted = Folded(name);
    for (const auto& field : record.fields) {
        if (Folded(field.name) == wanted ||
            (!field.alias.empty() && Folded(field.alias) == wanted)) {
            return &field;
        }
    }
    return nullptr;
}

// Writes value at the field's offset, so the buffer must hold at least offset plus size bytes, as
// one sized to the record does. On failure error receives a message and the buffer is left
// unchanged, since every check runs before the first write.
bool SetField(const Field& field, std::string_view value, std::span<std::byte> record,
              std::string* error) {
    std::byte* target = record.data() + field.offset;
    switch (field.type) {
        case FieldType::Int32:
        case FieldType::UInt32: {
            long long number = 0;
            int base = 10;
            std::string_view digits = value;
            // The minus sign is removed before from_chars, so -0x10 parses as -16; a plus sign or
            // surrounding spaces are rejected because from_chars must consume every digit.
            bool negative = !digits.empty() && digits.front() == '-';
            if (negative)
                digits.remove_prefix(1);
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                base = 16;
                digits.remove_prefix(2);
            }
            auto [end, rc] =
                std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
            if (rc != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
                *error =
                    std::string(field.name) + " takes a number, not \"" + std::string(value) + "\"";
                return false;
            }
            if (negative)
                number = -number;
            // Int32 accepts -2147483648 to 2147483647. UInt32 also accepts negatives down to
            // INT32_MIN, so -1 and 0xFFFFFFFF store the same word.
            bool fits = field.type == FieldType::Int32
                            ? number >= INT32_MIN && number <= INT32_MAX
                            : number >= INT32_MIN && number <= UINT32_MAX;
            if (!fits) {
                *error = std::string(field.name) + " is a 32-bit number";
                return false;
            }
            // The word is stored in host byte order.
            auto word = static_cast<std::uint32_t>(number);
            std::memcpy(target, &word, 4);
            return true;
        }
        case FieldType::Text:
            // Text keeps a terminating NUL, so a 32-byte field holds at most 31 characters. The
            // whole field is zeroed first so that no old bytes follow the text.
            if (value.size() >= field.size) {
                *error = std::string(field.name) + " holds at most " +
                         std::to_string(field.size - 1) + " bytes";
                return false;
            }
            std::memset(target, 0, field.size);
            std::memcpy(target, value.data(), value.size());
            return true;
        case FieldType::Chars:
            // Chars may fill the field completely with no terminator; FieldText reads it back with
            // strnlen bounded by the field size.
            if (value.size() > field.size) {
                *error =
                    std::string(field.name) + " holds " + std::to_string(field.size) + " bytes";
                return false;
            }
            std::memset(target, 0, field.size);
            std::memcpy(target, value.data(), value.size());
            return true;
    }
    // Reached only for a type value outside the listed enumerators.
    return false;
}

// The buffer must hold the whole record, which PrintRecord checks before calling. Text and Chars
// stop at the first NUL or at the field's size, whichever comes first.
std::string FieldText(const Field& field, std::span<const std::byte> record) {
    const std::byte* source = record.data() + field.offset;
    switch (field.type) {
        case FieldType::Int32: {
            std::int32_t value = 0;
            std::memcpy(&value, source, 4);
            return std::to_string(value);
        }
        case FieldType::UInt32: {
            std::uint32_t value = 0;
            std::memcpy(&value, source, 4);
            return std::to_string(value);
        }
        case FieldType::Text:
        case FieldType::Chars: {
            const char* text = reinterpret_cast<const char*>(source);
            return std::string(text, ::strnlen(text, field.size));
        }
    }
    return {};
}

}  // namespace mirel::cli
