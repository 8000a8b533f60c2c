// MirelPM: each power request of the tray application as one call, with its record and its result
// conventions.

#include "mirel/pm.h"

#include <cstring>
#include <vector>

#include "mirel/plugin.h"
#include "platform/base.h"

namespace {

// The starting value of every integer result and id, so a caller sees -1 where the plugin wrote
// nothing or the call failed before any result was copied.
constexpr int kNoValue = -1;
// GET_USERID answers at most 255 characters and a NUL; a configuration text, converted to the ANSI
// code page, at most 255 characters of up to two bytes and a NUL.
constexpr unsigned kUserIdCapacity = 256;
// 255 characters of two bytes each is 510 bytes, plus the NUL is 511, which 512 holds.
constexpr unsigned kConfigTextCapacity = 512;

// Copies text together with its NUL. It refuses null and any text of N or more characters, so for
// N = 32 at most 31 characters fit.
template <std::size_t N>
bool CopyText(char (&field)[N], const char* text) {
    if (!text)
        return false;
    std::size_t length = std::strlen(text);
    if (length >= N)
        return false;
    std::memcpy(field, text, length + 1);
    return true;
}

// Used to refuse a caller's record whose text field has no NUL anywhere in its N bytes, before it
// is sent.
template <std::size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// A request with an integer result. The integer starts as kNoValue, so it stays so when the plugin
// writes nothing.
int SendForInt(const char* request, const void* params, unsigned paramsLen, int* value) {
    // result is also sent as the initial result bytes, so the plugin starts from -1. *value is
    // written even on failure, where it stays -1. Callers check value for null first.
    std::int32_t result = kNoValue;
    int status =
        Mirel_SendRequest(request, params, paramsLen, &result, sizeof(result), nullptr, nullptr);
    *value = result;
    return status;
}

// The integer result is asked for but thrown away; only the status is returned.
int SendInt(const char* request, std::int32_t param) {
    std::int32_t result = kNoValue;
    return Mirel_SendRequest(request, &param, sizeof(param), &result, sizeof(result), nullptr,
                             nullptr);
}

// A request with a text result, copied into buffer up to its first NUL and cut to fit capacity.
int SendForText(const char* request, const void* params, unsigned paramsLen, unsigned maxText,
                char* buffer, int capacity) {
    // The zero-filled buffer is sent as the result's initial bytes, so the text stays empty unless
    // the plugin writes it.
    std::vector<char> text(maxText, '\0');
    unsigned length = 0;
    int status =
        Mirel_SendRequest(request, params, paramsLen, text.data(), maxText, &length, nullptr);
    // strnlen is bounded by the length the plugin returned, so a result without a NUL cannot be
    // read past. On failure the length is 0 and buffer gets an empty string.
    std::size_t size = status == MIREL_OPERATION_SUCCESS ? ::strnlen(text.data(), length) : 0;
    // One byte is kept for the NUL: with capacity 8 and 20 characters of text, 7 are copied.
    // Callers ensure capacity is positive.
    if (size > static_cast<std::size_t>(capacity - 1))
        size = static_cast<std::size_t>(capacity - 1);
    std::memcpy(buffer, text.data(), size);
    buffer[size] = '\0';
    return status;
}

// *value is set to -1 before the name is copied, so a name too long for valName returns
// INVALID_ARGUMENT with -1 and no request.
int VariableRequest(const char* request, int scheme, int ac, const char* name, int val,
                    int* value) {
    if (!value)
        return MIREL_INVALID_ARGUMENT;
    *value = kNoValue;
    PM_Variable_Data data{};
    data.schemeID = scheme;
    data.ifAC = ac;
    data.val = val;
    if (!CopyText(data.valName, name))
        return MIREL_INVALID_ARGUMENT;
    return SendForInt(request, &data, sizeof(data), value);
}

// The whole record is reset first, so value and defaultValue are zero unless the caller sets them.
// The && chain stops at the first null or too-long text.
bool ConfigRecord(PM_Config_Data& data, int kind, const char* file, const char* section,
                  const char* key) {
    data = PM_Config_Data{};
    data.kind = kind;
    return CopyText(data.file, file) && CopyText(data.section, section) && CopyText(data.key, key);
}

// The initial result for a scheme query: id stays -1 when the plugin writes nothing or the call
// fails.
PM_Power_Scheme_Data_ALL NoScheme() {
    PM_Power_Scheme_Data_ALL scheme{};
    scheme.id = kNoValue;
    return scheme;
}

bool ValidScheme(const PM_Power_Scheme_Data_ALL* scheme) {
    return scheme && Terminated(scheme->name) && Terminated(scheme->desc);
}

}  // namespace

extern "C" {

int Mirel_GetActivePwrScheme(int* id) {
    if (!id)
        return MIREL_INVALID_ARGUMENT;
    return SendForInt("GET_ACTIVE_SCHEME", nullptr, 0, id);
}

// Follows the last-error convention instead of returning a status: -1 with an error code, or 0
// with ERROR_SUCCESS.
int Mirel_SetActivePwrScheme(int id) {
    std::int32_t previous = kNoValue;
    int status = Mirel_SendRequest("APPLY_SCHEME", &id, sizeof(id), &previous, sizeof(previous),
                                   nullptr, nullptr);
    if (status != MIREL_OPERATION_SUCCESS) {
        // Not a refusal: the request itself could not be made or failed.
        platform::SetLastError(status == MIREL_HOST_UNAVAILABLE ? platform::ERROR_BROKEN_PIPE
                                                                : platform::ERROR_INVALID_FUNCTION);
        return -1;
    }
    // The plugin answers success with -1 for a scheme that does not exist, so any negative
    // previous id is reported as access denied.
    if (previous < 0) {
        platform::SetLastError(platform::ERROR_ACCESS_DENIED);
        return -1;
    }
    platform::SetLastError(platform::ERROR_SUCCESS);
    return 0;
}

int Mirel_GetPwrVariable(int scheme, int ac, const char* name, int* value) {
    return VariableRequest("QUERY_SCHEME", scheme, ac, name, 0, value);
}

// *scheme is reset and then sent as the initial result, so its id reads -1 unless the plugin fills
// it.
int Mirel_GetPwrVariableAll(PM_Power_Scheme_Data_ALL* scheme, int id) {
    if (!scheme)
        return MIREL_INVALID_ARGUMENT;
    *scheme = NoScheme();
    return Mirel_SendRequest("QUERY_SCHEME_ALL", &id, sizeof(id), scheme, sizeof(*scheme), nullptr,
                             nullptr);
}

// Both text fields must be terminated; the integer result is discarded.
int Mirel_SetPwrVariableAll(const PM_Power_Scheme_Data_ALL* scheme) {
    if (!ValidScheme(scheme))
        return MIREL_INVALID_ARGUMENT;
    std::int32_t result = kNoValue;
    return Mirel_SendRequest("EDIT_SCHEME_ALL", scheme, sizeof(*scheme), &result, sizeof(result),
                             nullptr, nullptr);
}

// *newId is set to -1 before the scheme is checked, so a refused scheme also leaves -1.
int Mirel_AddPwrSchemeAll(const PM_Power_Scheme_Data_ALL* scheme, int* newId) {
    if (!newId)
        return MIREL_INVALID_ARGUMENT;
    *newId = kNoValue;
    if (!ValidScheme(scheme))
        return MIREL_INVALID_ARGUMENT;
    return SendForInt("ADD_SCHEME_ALL", scheme, sizeof(*scheme), newId);
}

int Mirel_DeletePwrScheme(int id) {
    return SendInt("DELETE_SCHEME", id);
}

// Scheme and AC are sent as 0; only the variable name matters here.
int Mirel_GetPwrVariableOptCount(const char* name, int* count) {
    return VariableRequest("GET_SCHEME_VAR_COUNT", 0, 0, name, 0, count);
}

// The option index travels in the record's val field.
int Mirel_GetPwrVariableOptValue(const char* name, int index, int* value) {
    return VariableRequest("GET_SCHEME_VAR_OPT_VALUE", 0, 0, name, index, value);
}

// buffer and capacity are checked here because SendForText writes buffer[size] without checking
// them.
int Mirel_GetUserID(char* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return MIREL_INVALID_ARGUMENT;
    return SendForText("GET_USERID", nullptr, 0, kUserIdCapacity, buffer, capacity);
}

int Mirel_GetIntFromCfg(int kind, const char* file, const char* section, const char* key,
                        int defaultValue, int* value) {
    if (!value)
        return MIREL_INVALID_ARGUMENT;
    *value = kNoValue;
    PM_Config_Data data;
    if (!ConfigRecord(data, kind, file, section, key))
        return MIREL_INVALID_ARGUMENT;
    data.defaultValue = defaultValue;
    return SendForInt("GET_INT_FROM_CONFIG", &data, sizeof(data), value);
}

int Mirel_PutIntIntoCfg(int kind, const char* file, const char* section, const char* key,
                        int value) {
    PM_Config_Data data;
    if (!ConfigRecord(data, kind, file, section, key))
        return MIREL_INVALID_ARGUMENT;
    data.value = value;
    return Mirel_SendRequest("PUT_INT_INTO_CONFIG", &data, sizeof(data), nullptr, 0, nullptr,
                             nullptr);
}

// The buffer is emptied before the record is built, so a rejected file, section or key leaves an
// empty string.
int Mirel_GetStringFromCfg(int kind, const char* file, const char* section, const char* key,
                           char* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return MIREL_INVALID_ARGUMENT;
    buffer[0] = '\0';
    PM_Config_Data data;
    if (!ConfigRecord(data, kind, file, section, key))
        return MIREL_INVALID_ARGUMENT;
    return SendForText("GET_STR_FROM_CONFIG", &data, sizeof(data), kConfigTextCapacity, buffer,
                       capacity);
}

int Mirel_InitCfgFile(void) {
    return Mirel_SendRequest("INIT_CFG_FILE", nullptr, 0, nullptr, 0, nullptr, nullptr);
}

int Mirel_ClearPwrScheme(int which) {
    return Mirel_SendRequest("CLEAR_SCHEMES", &which, sizeof(which), nullptr, 0, nullptr, nullptr);
}

// The path must hold a NUL within its field, or nothing is sent.
int Mirel_AutoRunPavra(const PM_AutoRun_Data* autoRun) {
    if (!autoRun || !Terminated(autoRun->path))
        return MIREL_INVALID_ARGUMENT;
    return Mirel_SendRequest("AUTORUN_PAVRA", autoRun, sizeof(*autoRun), nullptr, 0, nullptr,
                             nullptr);
}

int Mirel_GetBatteryCount(int* count) {
    if (!count)
        return MIREL_INVALID_ARGUMENT;
    return SendForInt("GET_BATTERY_COUNT", nullptr, 0, count);
}

int Mirel_GetPowerStatus(PM_Power_Info_Data* info) {
    if (!info)
        return MIREL_INVALID_ARGUMENT;
    *info = PM_Power_Info_Data{kNoValue, kNoValue, kNoValue};
    return Mirel_SendRequest("GET_POWER_INFO", nullptr, 0, info, sizeof(*info), nullptr, nullptr);
}

int Mirel_GetBatteryInfo(PM_Battery_Info_Data* info, int battery) {
    if (!info)
        return MIREL_INVALID_ARGUMENT;
    *info = PM_Battery_Info_Data{};
    // Only percent and seconds are set to -1; the other fields stay zero.
    info->percent = kNoValue;
    info->seconds = kNoValue;
    return Mirel_SendRequest("GET_BATTERY_INFO", &battery, sizeof(battery), info, sizeof(*info),
                             nullptr, nullptr);
}

int Mirel_GetWiFiPowerStatus(int* status) {
    if (!status)
        return MIREL_INVALID_ARGUMENT;
    return SendForInt("GET_WIRELESS_STATUS", nullptr, 0, status);
}

int Mirel_Get3GPowerStatus(int* status) {
    if (!status)
        return MIREL_INVALID_ARGUMENT;
    return SendForInt("GET_3G_STATUS", nullptr, 0, status);
}

}  // extern "C"
