// Enumerating schemes with their names and descriptions on XP and Vista, and the look-ups built on
// it: the texts of one scheme, cut to the caller's capacity, and the index of a name.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ListTestSupport.h"
#include "test_labels.h"

// Checks EnumPwrSchemes, GetPwrSchemeNameDesc and FindPwrScheme of CTestSchemeEx on XP and on
// Vista. SetUp adds anna's scheme "Quiet" with a description. Collect is passed as the enumeration
// callback, with a Collector's address as its LPARAM. Collect records each index's texts and byte
// counts, and it can end the enumeration early. The tests compare what is seen with Windows' own
// names and descriptions, cut the texts into buffers of several capacities, and look names up
// exactly as written, in all schemes or in one user's list. VistaEnumTest covers a store slot
// whose scheme Windows no longer has, and an engine made while a read function was withheld.
PAVREL_SUITE_LABELS(EnumTest, unit);
PAVREL_SUITE_LABELS(VistaEnumTest, unit);

namespace {

using platform::WindowsVersion;

// The texts and byte counts from one callback call.
struct Seen {
    std::wstring sName;
    std::wstring sDesc;
    platform::DWORD dwNameBytes;
    platform::DWORD dwDescBytes;
};

struct Collector {
    std::map<int, Seen> schemes;
    // The default of -1 never equals a map size, so a Collector left at the default never stops
    // the enumeration.
    int nStopAfter = -1;  // the callback answers 0 once it has seen this many
};

// Matches the callback shape EnumPwrSchemes takes. Each call is stored under its index, and a
// repeated index overwrites the earlier entry. The return value ends the enumeration once the map
// reaches nStopAfter. With 2, the first call sees size 1 and answers true, and the second sees
// size 2 and answers false.
platform::BOOLEAN Collect(platform::UINT uIndex, platform::DWORD dwNameBytes, wchar_t* szName,
                          platform::DWORD dwDescBytes, wchar_t* szDesc, platform::LPARAM lParam) {
    Collector* pCollector = reinterpret_cast<Collector*>(lParam);
    pCollector->schemes[static_cast<int>(uIndex)] = {szName, szDesc, dwNameBytes, dwDescBytes};
    return static_cast<int>(pCollector->schemes.size()) != pCollector->nStopAfter;
}

class EnumTest : public SchemeListTest {
  protected:
    void SetUp() override {
        SchemeListTest::SetUp();
        m_anna = MakeUser(L"anna");
        m_nQuiet = For(m_anna).AddPwrScheme(L"Quiet", L"for the library", SOURCE, L"anna");
        ASSERT_GE(m_nQuiet, 0);
    }

    ListUser m_anna;
    int m_nQuiet = -1;
};

TEST_P(EnumTest, EverySchemeIsShownWithItsTextsAndTheirSizesInWindowsBytes) {
    Collector collector;
    EXPECT_EQ(For(m_anna).EnumPwrSchemes(Collect, reinterpret_cast<platform::LPARAM>(&collector)),
              1);
    std::set<int> shown;
    for (const auto& [nIndex, seen] : collector.schemes) {
        shown.insert(nIndex);
        EXPECT_EQ(seen.sName, WindowsName(nIndex));
        EXPECT_EQ(seen.sDesc, WindowsDescription(nIndex));
        EXPECT_EQ(seen.dwNameBytes, (seen.sName.size() + 1) * 2);
        EXPECT_EQ(seen.dwDescBytes, (seen.sDesc.size() + 1) * 2);
    }
    std::set<int> expected = WindowsSchemes();
    expected.insert(m_nQuiet);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(collector.schemes[m_nQuiet].sName, L"Quiet");
    EXPECT_EQ(collector.schemes[m_nQuiet].dwNameBytes, 12u);
    // SOURCE names a different Windows scheme on each version.
    EXPECT_EQ(collector.schemes[SOURCE].sName,
              IsVista() ? L"High performance" : L"Portable/Laptop");

    Collector stopping;
    // The enumeration stops after two schemes yet still answers 1.
    stopping.nStopAfter = 2;
    EXPECT_EQ(For(m_anna).EnumPwrSchemes(Collect, reinterpret_cast<platform::LPARAM>(&stopping)),
              1);
    EXPECT_EQ(stopping.schemes.size(), 2u);
    // Without a callback the enumeration answers 0.
    EXPECT_EQ(For(m_anna).EnumPwrSchemes(nullptr, 0), 0);
}

struct CapacityCase {
    const char* szWhat;
    platform::DWORD dwNameCapacity;
    platform::DWORD dwDescCapacity;
    const wchar_t* szName;  // what the buffers hold afterwards
    const wchar_t* szDesc;
};

TEST_P(EnumTest, TextsAreCutWithinTheCapacityAndAlwaysTerminated) {
    // Capacities count characters including the terminator. "Quiet" needs 6, so 5 gives "Quie".
    // The description's 15 characters need 16, so 15 keeps 14. A capacity of 1 gives an empty
    // string, and 0 leaves the buffer as it was while the call still succeeds.
    const CapacityCase cases[] = {
        {"room enough", 256, 512, L"Quiet", L"for the library"},
        {"exactly", 6, 16, L"Quiet", L"for the library"},
        {"one short", 5, 15, L"Quie", L"for the librar"},
        {"one character", 1, 2, L"", L"f"},
        {"no room", 0, 0, L"untouched", L"untouched"},
    };
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // The buffers are reset on every pass, so the "no room" case shows that nothing was
        // written.
        wchar_t szName[256] = L"untouched";
        wchar_t szDesc[512] = L"untouched";
        platform::DWORD dwNameCapacity = c.dwNameCapacity;
        platform::DWORD dwDescCapacity = c.dwDescCapacity;
        EXPECT_NE(For(m_anna).GetPwrSchemeNameDesc(m_nQuiet, szName, &dwNameCapacity, szDesc,
                                                   &dwDescCapacity),
                  0);
        EXPECT_EQ(std::wstring(szName), c.szName);
        EXPECT_EQ(std::wstring(szDesc), c.szDesc);
    }
    // Either buffer may be left out.
    wchar_t szName[16] = {};
    platform::DWORD dwCapacity = 16;
    EXPECT_NE(For(m_anna).GetPwrSchemeNameDesc(m_nQuiet, szName, &dwCapacity, nullptr, nullptr), 0);
    EXPECT_EQ(std::wstring(szName), L"Quiet");
}

TEST_P(EnumTest, ASchemeThatDoesNotExistGivesNoTexts) {
    wchar_t szName[256] = L"untouched";
    wchar_t szDesc[512] = L"untouched";
    platform::DWORD dwNameCapacity = 256;
    platform::DWORD dwDescCapacity = 512;
    // An index past anna's scheme and an index of -1 both answer 0 and write nothing.
    EXPECT_EQ(For(m_anna).GetPwrSchemeNameDesc(m_nQuiet + 7, szName, &dwNameCapacity, szDesc,
                                               &dwDescCapacity),
              0);
    EXPECT_EQ(
        For(m_anna).GetPwrSchemeNameDesc(-1, szName, &dwNameCapacity, szDesc, &dwDescCapacity), 0);
    EXPECT_EQ(std::wstring(szName), L"untouched");
    EXPECT_EQ(std::wstring(szDesc), L"untouched");
}

TEST_P(EnumTest, ANameIsFoundOnlyAsWritten) {
    CTestSchemeEx engine = For(m_anna);
    // The match is exact. Case and a trailing space both prevent a match, and a null name gives
    // -1.
    EXPECT_EQ(engine.FindPwrScheme(L"Quiet"), m_nQuiet);
    EXPECT_EQ(engine.FindPwrScheme(L"quiet"), -1);
    EXPECT_EQ(engine.FindPwrScheme(L"Quiet "), -1);
    EXPECT_EQ(engine.FindPwrScheme(IsVista() ? L"High performance" : L"Portable/Laptop"), SOURCE);
    EXPECT_EQ(engine.FindPwrScheme(static_cast<const wchar_t*>(nullptr)), -1);
    // In the caller's list.
    EXPECT_EQ(engine.FindPwrScheme(L"Quiet", L"anna"), m_nQuiet);
    EXPECT_EQ(engine.FindPwrScheme(L"quiet", L"anna"), -1);
    ListUser bert = MakeUser(L"bert");
    EXPECT_EQ(For(bert).FindPwrScheme(L"Quiet", L"bert"), -1);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, EnumTest, platform::testing::XpAndVista(), VersionParamName);

// Instantiated for Vista only.
class VistaEnumTest : public EnumTest {};

TEST_P(VistaEnumTest, ASlotWhoseSchemeWindowsNoLongerHasIsSkippedAndRemoved) {
    // Slot 7 gets a GUID Windows does not have, and SchemeMaxIndex 8 puts the slot within the
    // range that is enumerated. The enumeration skips the slot and removes its GUID from the
    // store.
    SetStoreValue(L"Scheme 7", L"GUID", L" {01234567-89AB-cdef-0123-456789ABCDEF}");
    SetStoreValue(L"Schemes", L"SchemeMaxIndex", L"8");
    Collector collector;
    EXPECT_EQ(For(m_anna).EnumPwrSchemes(Collect, reinterpret_cast<platform::LPARAM>(&collector)),
              1);
    EXPECT_EQ(collector.schemes.count(7), 0u);
    EXPECT_EQ(collector.schemes.size(), 3u);
    EXPECT_EQ(StoreValue(L"Scheme 7", L"GUID"), L"<none>");
}

TEST_P(VistaEnumTest, WithoutTheReadFunctionsNothingIsShownOrFound) {
    // The function is withheld only while For(m_anna) builds the engine. Restoring it afterwards
    // does not help this engine: enumeration, look-up and texts all fail.
    ASSERT_TRUE(
        m_machine.Get().SetSetting("withheld_functions", L"powrprof.dll!PowerReadDescription"));
    CTestSchemeEx engine = For(m_anna);
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_functions", L""));
    Collector collector;
    EXPECT_EQ(engine.EnumPwrSchemes(Collect, reinterpret_cast<platform::LPARAM>(&collector)), 0);
    EXPECT_TRUE(collector.schemes.empty());
    EXPECT_EQ(engine.FindPwrScheme(L"Quiet"), -1);
    wchar_t szName[256] = L"untouched";
    platform::DWORD dwCapacity = 256;
    EXPECT_EQ(engine.GetPwrSchemeNameDesc(m_nQuiet, szName, &dwCapacity, nullptr, nullptr), 0);
}

// Each VistaEnumTest runs once, with the Vista parameter.
INSTANTIATE_TEST_SUITE_P(Vista, VistaEnumTest, ::testing::Values(WindowsVersion::Vista),
                         VersionParamName);

}  // namespace
