// What the mirel tool knows about each request: the record its parameters travel in, the kind of
// its result, and the fields of those records, so that they can be given and shown as field=value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::cli {

enum class FieldType {
    Int32,
    UInt32,
    Text,   // NUL-terminated within its field
    Chars,  // fixed characters without a terminator
};

struct Field {
    std::string_view name;
    std::string_view alias;  // a second spelling for --options, may be empty
    FieldType type;
    std::size_t offset;
    std::size_t size;
};

struct Record {
    std::string_view name;
    std::size_t size;
    std::vector<Field> fields;
};

enum class ResultKind { None, Int, Text, Record };

struct RequestInfo {
    std::string_view name;
    const Record* params;  // null: the request takes no parameters
    ResultKind result;
    const Record* resultRecord;  // for ResultKind::Record
    std::uint32_t capacity;      // the result capacity asked for by default
    // The parameter fields the request reads, separated by blanks: each must be given. The other
    // fields are sent as 0.
    std::string_view needs = {};
    // The plugin answers some failures with success and a negative value (applying a scheme that
    // does not exist answers -1); for these a negative value is a failure.
    bool negativeFails = false;
};

// Every request the power plugin serves, in the order of its request table.
std::span<const RequestInfo> Requests();
const RequestInfo* FindRequest(std::string_view name);

// The requests whose names are nearest to a name that is none, best first (at most three).
std::vector<std::string_view> NearestRequests(std::string_view name);

// The fields of the request that must be given (its needs, in order).
std::vector<const Field*> NeededFields(const RequestInfo& request);

// How the request is written on mirel's command line: "APPLY_SCHEME scheme=N".
std::string RequestUsage(const RequestInfo& request);

// Finds a field by name or alias, ignoring case and the characters '-', '_' and '.', so that
// "--copy-from", "copyFrom" and "ac.cpuspeed" all work.
const Field* FindField(const Record& record, std::string_view name);

// Stores a value given as text into its field. False with the reason when it does not parse or
// does not fit.
bool SetField(const Field& field, std::string_view value, std::span<std::byte> record,
              std::string* error);

// The field's value as text.
std::string FieldText(const Field& field, std::span<const std::byte> record);

}  // namespace mirel::cli
