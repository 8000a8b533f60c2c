#include "request_catalog.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "mirel/records.h"

namespace mirel::cli {

namespace {

#define MIREL_FIELD(record, member, fieldName, fieldAlias, fieldType)                      \
    Field {                                                                                \
        fieldName, fieldAlias, fieldType, offsetof(record, member), sizeof(record::member) \
    }

Record IntRecord(std::string_view name, std::string_view alias = {}) {
    return Record{"int", 4, {Field{name, alias, FieldType::Int32, 0, 4}}};
}

Record SchemeAllRecord() {
    static constexpr std::string_view kItems[PM_ITEM_COUNT] = {
        "CpuSpeed",       "BacklightLevel", "LanSpeed",  "GLIMR", "MonitorOffTimeOut",
        "StandbyTimeOut", "Wifi",           "LANStatus", "3G"};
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
            names.push_back(std::string(source) + "." + std::string(kItems[item]));
            record.fields.push_back(Field{
                names.back(), {}, FieldType::Int32, base + 4 * static_cast<std::size_t>(item), 4});
        }
    }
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
const Record kScheme = IntRecord("scheme", "id");
const Record kWhich = IntRecord("which");
const Record kBattery = IntRecord("battery");

constexpr std::uint32_t kIntCapacity = 4;
constexpr std::uint32_t kTextCapacity = 512;

const RequestInfo kRequests[] = {
    {"GET_CPU_SPEED", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_CPU_SPEED", &kCode, ResultKind::None, nullptr, 0},
    {"GET_MAX_LCD_BRIGHTNESS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_LCD_BRIGHTNESS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_LCD_BRIGHTNESS", &kLevel, ResultKind::None, nullptr, 0},
    {"GET_LAN_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_LAN_STATUS", &kValue, ResultKind::None, nullptr, 0},
    {"GET_LAN_ENABLED_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_WIRELESS_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_WIRELESS_STATUS", &kValue, ResultKind::None, nullptr, 0},
    {"GET_WIRELESS_ENABLED_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_LAN_SPEED", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_LAN_SPEED", &kCode, ResultKind::None, nullptr, 0},
    {"GET_3G_STATUS", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_3G_STATUS", &kValue, ResultKind::None, nullptr, 0},
    {"GET_GLIMR_LEVEL", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"SET_GLIMR_LEVEL", &kLevel, ResultKind::None, nullptr, 0},
    {"GET_BATTERY_INFO", &kBattery, ResultKind::Record, &kBatteryInfo,
     sizeof(PM_Battery_Info_Data)},
    {"ADD_SCHEME", &kSchemeName, ResultKind::Int, nullptr, kIntCapacity},
    {"EDIT_SCHEME", &kVariable, ResultKind::Int, nullptr, kIntCapacity},
    {"DELETE_SCHEME", &kScheme, ResultKind::Int, nullptr, kIntCapacity},
    {"QUERY_SCHEME", &kVariable, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_BATTERY_COUNT", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_SCHEME_NAME", &kScheme, ResultKind::Record, &kSchemeName, sizeof(PM_Scheme_Name_Data)},
    {"GET_ACTIVE_SCHEME", nullptr, ResultKind::Int, nullptr, kIntCapacity},
    {"POST_DOWN_INTERFACE", nullptr, ResultKind::None, nullptr, 0},
    {"GET_USERID", nullptr, ResultKind::Text, nullptr, kTextCapacity},
    {"GET_POWER_INFO", nullptr, ResultKind::Record, &kPowerInfo, sizeof(PM_Power_Info_Data)},
    {"GET_SCHEME_VAR_COUNT", &kVariable, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_SCHEME_VAR_OPT_VALUE", &kOptionIndex, ResultKind::Int, nullptr, kIntCapacity},
    {"INIT_CFG_FILE", nullptr, ResultKind::None, nullptr, 0},
    {"GET_INT_FROM_CONFIG", &kConfig, ResultKind::Int, nullptr, kIntCapacity},
    {"GET_STR_FROM_CONFIG", &kConfig, ResultKind::Text, nullptr, kTextCapacity},
    {"PUT_INT_INTO_CONFIG", &kConfig, ResultKind::None, nullptr, 0},
    {"PUT_STR_INTO_CONFIG", &kConfig, ResultKind::None, nullptr, 0},
    {"ADD_SCHEME_ALL", &kSchemeAll, ResultKind::Int, nullptr, kIntCapacity},
    {"QUERY_SCHEME_ALL", &kScheme, ResultKind::Record, &kSchemeAll,
     sizeof(PM_Power_Scheme_Data_ALL)},
    {"EDIT_SCHEME_ALL", &kSchemeAll, ResultKind::Int, nullptr, kIntCapacity},
    {"APPLY_SCHEME", &kScheme, ResultKind::Int, nullptr, kIntCapacity},
    {"CLEAR_SCHEMES", &kWhich, ResultKind::None, nullptr, 0},
    {"AUTORUN_PAVRA", &kAutoRun, ResultKind::None, nullptr, 0},
};

// The spelling used for matching: lower case without '-', '_' and '.'.
std::string Folded(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '-' || c == '_' || c == '.')
            continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

std::span<const RequestInfo> Requests() {
    return kRequests;
}

const RequestInfo* FindRequest(std::string_view name) {
    for (const auto& request : kRequests) {
        if (request.name == name)
            return &request;
    }
    return nullptr;
}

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

bool SetField(const Field& field, std::string_view value, std::span<std::byte> record,
              std::string* error) {
    std::byte* target = record.data() + field.offset;
    switch (field.type) {
        case FieldType::Int32:
        case FieldType::UInt32: {
            long long number = 0;
            int base = 10;
            std::string_view digits = value;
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
            bool fits = field.type == FieldType::Int32
                            ? number >= INT32_MIN && number <= INT32_MAX
                            : number >= INT32_MIN && number <= UINT32_MAX;
            if (!fits) {
                *error = std::string(field.name) + " is a 32-bit number";
                return false;
            }
            auto word = static_cast<std::uint32_t>(number);
            std::memcpy(target, &word, 4);
            return true;
        }
        case FieldType::Text:
            if (value.size() >= field.size) {
                *error = std::string(field.name) + " holds at most " +
                         std::to_string(field.size - 1) + " bytes";
                return false;
            }
            std::memset(target, 0, field.size);
            std::memcpy(target, value.data(), value.size());
            return true;
        case FieldType::Chars:
            if (value.size() > field.size) {
                *error =
                    std::string(field.name) + " holds " + std::to_string(field.size) + " bytes";
                return false;
            }
            std::memset(target, 0, field.size);
            std::memcpy(target, value.data(), value.size());
            return true;
    }
    return false;
}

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
