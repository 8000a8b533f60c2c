// Every resource id that the tray application asks for is in the library, with the controls that
// the application finds in each dialog template by id.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "platform/text.h"
#include "platform/ui/drawing.h"
#include "platform/ui/resources.h"
#include "resource_library.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ResourceIdsTest, unit);

namespace pavra_resource_test {
namespace {

using namespace platform;

// The pickers offer at most 14 scheme pictures: 2143 + n stops before the caption band 2157.
constexpr UINT kSchemePictures = 14;

// Both ends are included, so Range(2143, 2156) gives 14 ids; a first id above the last gives none.
std::vector<UINT> Range(UINT first, UINT last) {
    std::vector<UINT> ids;
    for (UINT id = first; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

// Concatenates the parts in order; repeated ids are kept.
std::vector<UINT> Join(std::initializer_list<std::vector<UINT>> parts) {
    std::vector<UINT> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Built once on first use and reused by every later call.
const std::vector<UINT>& StringIds() {
    static const std::vector<UINT> ids = Join({
        {102, 103, 104, 105, 109, 112, 114, 116},
        Range(119, 142),
        {145},
        Range(400, 432),
        Range(435, 449),
        Range(462, 471),
        Range(473, 476),
        Range(480, 484),
        {491},
    });
    return ids;
}

// The two picture runs are 2143 to 2156 and 2228 to 2241, kSchemePictures ids each.
const std::vector<UINT>& BitmapIds() {
    static const std::vector<UINT> ids = Join({
        Range(2134, 2142),
        Range(2143, 2143 + kSchemePictures - 1),
        Range(2157, 2175),
        {2177, 2178, 2189, 2190, 2193},
        Range(2223, 2227),
        Range(2228, 2228 + kSchemePictures - 1),
        {2242, 2243},
    });
    return ids;
}

const std::vector<UINT>& IconIds() {
    // The run of scheme icons goes from 2195 to 2208.
    static const std::vector<UINT> ids = Join({
        {130, 2127, 2162, 2167, 2177, 2178, 2179, 2180, 2182, 2184, 2185, 2186},
        Range(2195, 2195 + kSchemePictures - 1),
        {2210, 2212, 2222},
    });
    return ids;
}

// The controls the application binds or places, by template.
const std::map<UINT, std::vector<UINT>>& TemplateControls() {
    // Ids 1, 2 and 3 are the standard IDOK, IDCANCEL and IDABORT button ids; a template mapped to
    // an empty list is only checked for being there.
    static const std::map<UINT, std::vector<UINT>> controls = {
        {100, {2016, 2033, 2034, 2035, 1}},
        {104, {2016, 2017, 2031}},
        {110, {2045}},
        {129, {}},
        {132, {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2031, 1, 2}},
        {133, {2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 1, 0xE146}},
        {134, {2013, 2014, 2015, 2055, 1, 2, 3}},
        {135, {2020, 2047, 2048, 2049, 2059, 2060, 1, 2}},
        {136, {2029, 1, 2}},
        {141, {2051, 2052, 2053}},
        {2045, {2030, 2039, 2046, 2060, 1, 2}},
        {2128, {2048, 1}},
        {2129, {2048, 1, 2}},
    };
    return controls;
}

class ResourceIdsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(ResourceLibrary::Get().Module(), nullptr) << ResourceLibrary::Get().Error();
    }
    HINSTANCE Module() const { return ResourceLibrary::Get().Module(); }
};

// A missing string and an empty one both fail, since only the loaded text is checked.
TEST_F(ResourceIdsTest, EveryStringIsThereAndSaysSomething) {
    for (UINT id : StringIds()) {
        EXPECT_FALSE(ui::LoadResourceString(id, Module()).empty()) << "string " << id;
    }
}

// Each line other than blanks and # comments is an id, a tab and the text, which may be followed
// by another tab and more; only the text up to that second tab is compared. For 412, tab, High,
// tab, x: tab is 3, end is 8, and the text is the 4 characters High.
TEST_F(ResourceIdsTest, EveryStringTheInstalledFilesNameIsThereWithItsText) {
    const std::string list = PAVRA_NAMED_STRINGS;
    std::ifstream in(list);
    ASSERT_TRUE(in) << list;
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto tab = line.find('\t');
        // A line without a tab stops the test here.
        ASSERT_NE(tab, std::string::npos) << line;
        const UINT id = static_cast<UINT>(std::stoul(line.substr(0, tab)));
        const auto end = line.find('\t', tab + 1);
        const std::string text =
            line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1);
        EXPECT_EQ(ui::LoadResourceString(id, Module()), FromUtf8(text)) << "string " << id;
        ++checked;
    }
    // Keeps a file with no entries from passing.
    EXPECT_GT(checked, 0);
}

TEST_F(ResourceIdsTest, EveryBitmapIsThere) {
    for (UINT id : BitmapIds()) {
        // Each bitmap is freed after the check; when loading fails the handle is nullptr.
        HBITMAP bitmap = LoadBitmapW(Module(), MAKEINTRESOURCEW(id));
        EXPECT_NE(bitmap, nullptr) << "bitmap " << id;
        DeleteObject(bitmap);
    }
}

TEST_F(ResourceIdsTest, EveryIconIsThere) {
    for (UINT id : IconIds()) {
        EXPECT_NE(LoadIconW(Module(), MAKEINTRESOURCEW(id)), nullptr) << "icon " << id;
    }
}

TEST_F(ResourceIdsTest, EveryTemplateIsThereWithTheControlsTheApplicationUses) {
    for (const auto& [id, wanted] : TemplateControls()) {
        std::string error;
        const auto dialog = ui::LoadDialogTemplate(id, Module(), &error);
        ASSERT_TRUE(dialog) << "template " << id << ": " << error;
        // A multiset keeps duplicates, so a control id that appears twice in a template counts 2
        // and fails, as lookup by id could reach only one of them.
        std::multiset<UINT> present;
        for (const ui::DialogControl& control : dialog->controls) {
            present.insert(control.id);
        }
        for (UINT control : wanted) {
            EXPECT_EQ(present.count(control), 1u) << "template " << id << ", control " << control;
        }
    }
}

}  // namespace
}  // namespace pavra_resource_test
