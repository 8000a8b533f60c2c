/*
 * Unit tests for the request catalog. They check that Requests() holds unique names, that record
 * sizes and field bounds match the wire structs, and that each request's space-separated needs
 * string agrees with NeededFields. They also check that NearestRequests ranks close spellings
 * first, and that FindField, SetField and FieldText find, parse, refuse and render values. The
 * parameterized suite runs each SetCase against a zero-filled buffer the size of the request's
 * parameter record.
 */
#include "request_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mirel/records.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(RequestCatalog, unit);
PAVREL_SUITE_LABELS(RequestCatalogSet, unit);

namespace mirel::cli {
namespace {

TEST(RequestCatalog, KnowsEachRequestOfThePowerPluginOnce) {
    std::set<std::string> names;
    for (const auto& request : Requests())
        names.insert(std::string(request.name));
    // A set drops repeats, so equal sizes prove that no name appears twice.
    EXPECT_EQ(names.size(), Requests().size());
    EXPECT_EQ(names.size(), 41u);
    EXPECT_TRUE(names.count("GET_CPU_SPEED"));
    EXPECT_TRUE(names.count("AUTORUN_PAVRA"));
    // FindRequest wants the exact spelling, so a lowercase name gives nullptr.
    EXPECT_EQ(FindRequest("add_scheme"), nullptr);
}

TEST(RequestCatalog, RecordSizesMatchTheWireRecords) {
    EXPECT_EQ(FindRequest("QUERY_SCHEME")->params->size, sizeof(PM_Variable_Data));
    EXPECT_EQ(FindRequest("EDIT_SCHEME_ALL")->params->size, sizeof(PM_Power_Scheme_Data_ALL));
    EXPECT_EQ(FindRequest("GET_INT_FROM_CONFIG")->params->size, sizeof(PM_Config_Data));
    EXPECT_EQ(FindRequest("GET_BATTERY_INFO")->capacity, sizeof(PM_Battery_Info_Data));
    for (const auto& request : Requests()) {
        // Either record may be null, and a null one is skipped.
        for (const Record* record : {request.params, request.resultRecord}) {
            if (!record)
                continue;
            for (const auto& field : record->fields) {
                // Each field must end inside its record: a 4-byte field at offset 576 needs a
                // record of at least 580 bytes.
                EXPECT_LE(field.offset + field.size, record->size)
                    << request.name << " " << field.name;
            }
        }
    }
}

TEST(RequestCatalog, EveryNeededFieldIsAFieldOfTheRequestsRecord) {
    for (const auto& request : Requests()) {
        // Needs are counted as words. "a b c" has two spaces and so three names, and an empty
        // string gives 0.
        const std::size_t names = request.needs.empty()
                                      ? 0
                                      : 1 + static_cast<std::size_t>(std::count(
                                                request.needs.begin(), request.needs.end(), ' '));
        EXPECT_EQ(NeededFields(request).size(), names) << request.name;
        // A request with parameters needs at least one of them: else every field would be sent
        // as 0 unasked.
        EXPECT_EQ(request.params != nullptr, names > 0) << request.name;
    }
}

TEST(RequestCatalog, NearestNamesComeFirst) {
    struct Case {
        const char* given;
        std::vector<std::string_view> nearest;
    };
    const Case cases[] = {
        {"APLY_SCHEME", {"APPLY_SCHEME"}},
        {"get-active-scheme", {"GET_ACTIVE_SCHEME"}},
        {"QUERY_SCHEME_AL", {"QUERY_SCHEME_ALL", "QUERY_SCHEME"}},
        {"XYZZY", {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> nearest = NearestRequests(c.given);
        // ASSERT ends this case before the loop could index past the end of the returned list.
        ASSERT_GE(nearest.size(), c.nearest.size()) << c.given;
        for (std::size_t i = 0; i < c.nearest.size(); ++i)
            EXPECT_EQ(nearest[i], c.nearest[i]) << c.given;
        // A name with no close match must give no suggestions at all.
        if (c.nearest.empty()) {
            EXPECT_TRUE(nearest.empty()) << c.given;
        }
    }
}

TEST(RequestCatalog, FieldsAreFoundByNameOrAliasInAnySpelling) {
    const Record& scheme = *FindRequest("EDIT_SCHEME_ALL")->params;
    const Field* field = FindField(scheme, "ac.lanstatus");
    ASSERT_NE(field, nullptr);
    // "ac.lanstatus" differs in case from "DC.3G" yet is still found, and these offsets pin the
    // layout of the all-scheme record.
    EXPECT_EQ(field->offset, 576u);
    EXPECT_EQ(FindField(scheme, "DC.3G")->offset, 616u);
    EXPECT_EQ(FindField(*FindRequest("QUERY_SCHEME")->params, "scheme")->offset, 0u);
    EXPECT_EQ(FindField(*FindRequest("ADD_SCHEME")->params, "copy-from")->offset, 544u);
    EXPECT_EQ(FindField(scheme, "nonsense"), nullptr);
}

struct SetCase {
    const char* request;
    const char* field;
    const char* value;
    bool ok;
    // Only compared when ok is true; failing cases check instead that an error reason was written.
    const char* shown;  // FieldText afterwards, when ok
};

void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.request << " " << c.field << "=" << c.value;
}

class RequestCatalogSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(RequestCatalogSet, ParsesOrRefusesWithAReason) {
    const auto& c = GetParam();
    const Record& record = *FindRequest(c.request)->params;
    // Starting from zeros means FieldText can show only what SetField wrote.
    std::vector<std::byte> bytes(record.size);
    const Field* field = FindField(record, c.field);
    ASSERT_NE(field, nullptr);
    std::string error;
    // On a mismatch the reason SetField gave is printed with the failure.
    EXPECT_EQ(SetField(*field, c.value, bytes, &error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(FieldText(*field, bytes), c.shown);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

// "0x10" is parsed as hex and shown as 16, and "-1" is accepted. 4294967296, which is 2^32, is
// refused. For name, 31 characters fit and 32 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestCatalogSet,
    ::testing::Values(SetCase{"QUERY_SCHEME", "scheme", "3", true, "3"},
                      SetCase{"QUERY_SCHEME", "scheme", "-1", true, "-1"},
                      SetCase{"QUERY_SCHEME", "scheme", "0x10", true, "16"},
                      SetCase{"QUERY_SCHEME", "scheme", "3x", false, ""},
                      SetCase{"QUERY_SCHEME", "scheme", "", false, ""},
                      SetCase{"QUERY_SCHEME", "scheme", "4294967296", false, ""},
                      SetCase{"QUERY_SCHEME", "name", "CpuSpeed", true, "CpuSpeed"},
                      SetCase{"QUERY_SCHEME", "name", "0123456789012345678901234567890", true,
                              "0123456789012345678901234567890"},
                      SetCase{"QUERY_SCHEME", "name", "01234567890123456789012345678901", false,
                              ""},
                      SetCase{"AUTORUN_PAVRA", "path", "C:\\Program Files\\Pavra.exe", true,
                              "C:\\Program Files\\Pavra.exe"}));

}  // namespace
}  // namespace mirel::cli
