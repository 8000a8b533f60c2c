// The scheme store: the GUID text, the slots that map scheme indexes to Windows schemes on Vista
// (appending, finding, removing stale ones), and the existence and extent of schemes.

#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "test_labels.h"

// Tests the scheme store that maps scheme indexes to Windows schemes. On Vista, each "Scheme n"
// section holds a GUID text. GetActivePwrScheme searches the slots up to and including
// SchemeMaxIndex and appends the active GUID when no slot has it. SchemeIndexToGuid deletes a slot
// whose GUID Windows no longer knows, but keeps one whose text does not parse. The store's file
// name comes from the main config's PowerScheme entry; GUID text goes through GuidIntoString and
// GuidFromString. On XP, schemes are the Windows power policies themselves.
PAVREL_SUITE_LABELS(GuidTextTest, unit);
PAVREL_SUITE_LABELS(VistaStoreTest, unit);
PAVREL_SUITE_LABELS(XpStoreTest, unit);

namespace {

// These are the text forms of GUID_TYPICAL_POWER_SAVINGS and GUID_MIN_POWER_SAVINGS, as the
// expectations below show. The third is a GUID that the simulated Windows has no scheme for.
const wchar_t s_szBalanced[] = L"{381B4222-F694-41f0-9685-FF5BB260DF2E}";
const wchar_t s_szHighPerformance[] = L"{8C5E7FDA-E8BF-4a96-9A85-A6E23A8C635C}";
const wchar_t s_szUnknownScheme[] = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";

// Byte-for-byte content of the store, so a test can prove that a call changed nothing in the file.
std::string FileBytes(const std::wstring& sWindowsPath) {
    std::ifstream in(*platform::ToHostPath(sWindowsPath), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GuidTextTest : public XpEngineTest {};

struct CapacityCase {
    platform::DWORD dwCapacity;
    int nResult;
    platform::DWORD dwCapacityAfter;
};

// The written text is a space, then the 38-character braced GUID, then the terminator: 1 + 38 + 1
// = 40. Any smaller capacity fails, the capacity is set to 40, and the buffer is left untouched. A
// larger capacity succeeds and stays as given.
TEST_F(GuidTextTest, TheTextNeedsFortyCharactersAndKeepsTheThirdGroupInLowerCase) {
    // clang-format off
    const CapacityCase cases[] = {
        {0, 0, 40},
        {39, 0, 40},
        {40, 1, 40},
        {260, 1, 260},
    };
    // clang-format on
    CTestSchemeEx engine;
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(c.dwCapacity);
        wchar_t szText[260] = L"untouched";
        platform::DWORD dwCapacity = c.dwCapacity;
        platform::GUID guid = platform::GUID_TYPICAL_POWER_SAVINGS;
        EXPECT_EQ(engine.GuidIntoString(&guid, szText, &dwCapacity), c.nResult);
        EXPECT_EQ(dwCapacity, c.dwCapacityAfter);
        EXPECT_EQ(std::wstring(szText),
                  c.nResult ? std::wstring(L" ") + s_szBalanced : std::wstring(L"untouched"));
    }
    // A null GUID, buffer or capacity pointer each makes the call fail with 0.
    platform::DWORD dwCapacity = 40;
    EXPECT_EQ(engine.GuidIntoString(nullptr, nullptr, &dwCapacity), 0);
    platform::GUID guid = {};
    EXPECT_EQ(engine.GuidIntoString(&guid, nullptr, nullptr), 0);
    EXPECT_EQ(engine.GuidIntoString(&guid, nullptr, &dwCapacity), 0);
}

TEST_F(GuidTextTest, ParsingGoesThroughShlwapi) {
    CTestSchemeEx engine;
    platform::GUID guid = {};
    EXPECT_NE(engine.GuidFromString(s_szBalanced, &guid), 0);
    EXPECT_EQ(guid, platform::GUID_TYPICAL_POWER_SAVINGS);
    EXPECT_EQ(engine.GuidFromString(L"{not a guid}", &guid), 0);

    // With that shlwapi export withheld, parsing fails, and the GUID stays null.
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_functions", L"shlwapi!#270"));
    guid = {};
    EXPECT_EQ(engine.GuidFromString(s_szBalanced, &guid), 0);
    EXPECT_EQ(guid, platform::GUID_NULL);
}

class VistaStoreTest : public VistaEngineTest {};

TEST_F(VistaStoreTest, TheFirstActiveSchemeTakesSlotZeroAndTheSecondCallFindsIt) {
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetActivePwrScheme(0), 0);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"GUID"), s_szBalanced);
    EXPECT_EQ(StoreValue(L"Schemes", L"SchemeMaxIndex"), L"1");

    // A second lookup of the same active scheme must find slot 0 and leave the file exactly as it
    // was.
    std::string sBefore = FileBytes(Store());
    EXPECT_EQ(engine.GetActivePwrScheme(0), 0);
    EXPECT_EQ(FileBytes(Store()), sBefore);
}

TEST_F(VistaStoreTest, ANewActiveSchemeTakesTheNextSlot) {
    ASSERT_EQ(ActiveSlot(), 0);
    // Switching Windows to another scheme makes the next lookup append a slot after slot 0 and
    // raise SchemeMaxIndex to 2.
    ASSERT_EQ(platform::PowerSetActiveScheme(nullptr, &platform::GUID_MIN_POWER_SAVINGS), 0u);
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetActivePwrScheme(0), 1);
    EXPECT_EQ(StoreValue(L"Scheme 1", L"GUID"), s_szHighPerformance);
    EXPECT_EQ(StoreValue(L"Schemes", L"SchemeMaxIndex"), L"2");
}

TEST_F(VistaStoreTest, WithoutSchemeMaxIndexNothingIsAppended) {
    // With no SchemeMaxIndex the search has no bound, so nothing is appended and the lookup fails.
    WriteIni(Store(), L"Schemes", nullptr, nullptr);
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetActivePwrScheme(0), -1);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"GUID"), L"<none>");
    EXPECT_EQ(engine.GetPwrSchemeMaxIndex(), -1);
}

TEST_F(VistaStoreTest, TheSlotAtSchemeMaxIndexItselfIsExamined) {
    // Only slot 2, the value of SchemeMaxIndex, holds Balanced, so finding it proves the bound is
    // inclusive.
    SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"2");
    SetStoreValue(L"Scheme 2", L"GUID", s_szBalanced);
    CTestSchemeEx engine;
    platform::GUID guid = platform::GUID_TYPICAL_POWER_SAVINGS;
    EXPECT_EQ(engine.SchemeGuidToIndex(&guid), 2);
    EXPECT_EQ(engine.GetActivePwrScheme(0), 2);
    EXPECT_EQ(engine.GetPwrSchemeMaxIndex(), 2);
    EXPECT_EQ(engine.SchemeGuidToIndex(nullptr), -1);
}

TEST_F(VistaStoreTest, ASlotWhoseSchemeWindowsNoLongerHasIsRemovedWithItsValues) {
    SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"2");
    // The Wifi value shows that the whole section goes away with its stale GUID, not just the GUID
    // line.
    SetStoreValue(L"Scheme 0", L"GUID", s_szUnknownScheme);
    SetStoreValue(L"Scheme 0", L"Wifi", L"65537");
    SetStoreValue(L"Scheme 1", L"GUID", s_szHighPerformance);
    CTestSchemeEx engine;
    platform::GUID guid = {};
    EXPECT_EQ(engine.SchemeIndexToGuid(0, &guid), 0);
    // A null key asks for the section's key list; an empty answer means the section is gone.
    EXPECT_EQ(ReadIni(Store(), L"Scheme 0", nullptr, L""), L"");
    EXPECT_EQ(engine.SchemeIndexToGuid(1, &guid), 1);
    EXPECT_EQ(guid, platform::GUID_MIN_POWER_SAVINGS);
    // Index 5 lies beyond SchemeMaxIndex, and a null output pointer fails even for a valid slot.
    EXPECT_EQ(engine.SchemeIndexToGuid(5, &guid), 0);
    EXPECT_EQ(engine.SchemeIndexToGuid(1, nullptr), 0);
    // SchemeMaxIndex is never lowered.
    EXPECT_EQ(engine.GetPwrSchemeMaxIndex(), 2);
}

TEST_F(VistaStoreTest, AnUnreadableSlotIsKeptAndReadsAsEmpty) {
    // Unparsable text reads as no scheme, but unlike an unknown GUID it is not deleted.
    SetStoreValue(L"Scheme 0", L"GUID", L"{garbage}");
    CTestSchemeEx engine;
    platform::GUID guid = {};
    EXPECT_EQ(engine.SchemeIndexToGuid(0, &guid), 0);
    EXPECT_EQ(StoreValue(L"Scheme 0", L"GUID"), L"{garbage}");
}

// A damaged line must not hide the slots after it: otherwise every call would append the active
// scheme once more.
TEST_F(VistaStoreTest, ADamagedGuidLineHidesOnlyItsOwnSlot) {
    SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"2");
    SetStoreValue(L"Scheme 0", L"GUID", L"{garbage}");
    SetStoreValue(L"Scheme 1", L"GUID", s_szBalanced);
    CTestSchemeEx engine;
    // Slot 1 is found past the damaged slot 0, twice in a row, and SchemeMaxIndex stays at 2,
    // proving nothing was appended.
    EXPECT_EQ(engine.GetActivePwrScheme(0), 1);
    EXPECT_EQ(engine.GetActivePwrScheme(0), 1);
    EXPECT_EQ(StoreValue(L"Schemes", L"SchemeMaxIndex"), L"2");
}

// When the store cannot be searched, the active scheme is not appended blindly.
TEST_F(VistaStoreTest, WithoutTheGuidParserTheStoreIsLeftAsItIs) {
    ASSERT_EQ(ActiveSlot(), 0);
    std::string sBefore = FileBytes(Store());
    // Without shlwapi.dll no slot can be parsed, so the lookup fails instead of appending, and the
    // file bytes stay the same.
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_modules", L"shlwapi.dll"));
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetActivePwrScheme(0), -1);
    EXPECT_EQ(engine.GetActivePwrScheme(0), -1);
    EXPECT_EQ(FileBytes(Store()), sBefore);
}

TEST_F(VistaStoreTest, WithoutTheStoresNameTheMappingFails) {
    ASSERT_EQ(ActiveSlot(), 0);
    // Deleting PowerScheme from the main config leaves no store file name, so every mapping call
    // fails.
    WriteIni(MainConfig(), L"PavlibCfg", L"PowerScheme", nullptr);
    CTestSchemeEx engine;
    platform::GUID guid = platform::GUID_TYPICAL_POWER_SAVINGS;
    EXPECT_EQ(engine.GetActivePwrScheme(0), -1);
    EXPECT_EQ(engine.SchemeGuidToIndex(&guid), -1);
    EXPECT_EQ(engine.SchemeIndexToGuid(0, &guid), 0);
    EXPECT_EQ(engine.GetPwrSchemeMaxIndex(), -1);
    EXPECT_EQ(engine.FindPwrScheme(0), 0);
}

TEST_F(VistaStoreTest, ASchemeExistsWhenItsSlotNamesAWindowsScheme) {
    ASSERT_EQ(ActiveSlot(), 0);
    CTestSchemeEx engine;
    // Slot 0 names Balanced; slot 1 has no section, and -1 is below the range of slots.
    EXPECT_EQ(engine.FindPwrScheme(0), 1);
    EXPECT_EQ(engine.FindPwrScheme(1), 0);
    EXPECT_EQ(engine.FindPwrScheme(-1), 0);
}

class XpStoreTest : public XpEngineTest {};

// The simulated XP machine's policies are numbered 0 to 5, so 6, -1 and 100 are not found.
TEST_F(XpStoreTest, SchemesAreTheWindowsPolicies) {
    CTestSchemeEx engine;
    // clang-format off
    struct {
        int nIndex;
        int nFound;
    } const cases[] = {
        {0, 1},
        {1, 1},
        {5, 1},
        {6, 0},
        {-1, 0},
        {100, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nIndex);
        EXPECT_EQ(engine.FindPwrScheme(c.nIndex), c.nFound);
    }
    EXPECT_EQ(engine.GetPwrSchemeMaxIndex(), 5);
}

TEST_F(XpStoreTest, TheHighestPolicyNumberCountsNotTheNumberOfPolicies) {
    platform::POWER_POLICY policy = {};
    ASSERT_TRUE(platform::ReadPwrScheme(1, &policy));
    platform::UINT uIndex = 9;
    // Policy 9 is a copy of policy 1, leaving 6 to 8 empty; the maximum index is the highest
    // number present, and 8 is still not found.
    ASSERT_TRUE(platform::WritePwrScheme(&uIndex, L"Nine", L"", &policy));
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrSchemeMaxIndex(), 9);
    EXPECT_EQ(engine.FindPwrScheme(9), 1);
    EXPECT_EQ(engine.FindPwrScheme(8), 0);
}

}  // namespace
