// The client scheme record and the 632-byte record of the scheme requests.

#include <gmock/gmock.h>

#include "TrayTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DoubleByteRecordTest, unit);
PAVREL_SUITE_LABELS(SchemeRecordTest, unit);

namespace {

using pavra_test::MachineWith;
using pavra_test::TrayTest;
using ::testing::HasSubstr;

// Every field is set, and the two arrays hold distinct values (100 + i and 200 + i), so a swapped
// or shifted integer shows up at its offset. The name's last character is one byte in the test
// machine's code page, so the name converts to four bytes.
PWRSCHEMEREC SampleRecord() {
    PWRSCHEMEREC rec;
    rec.id = 4;
    rec.name = L"Caf\u00E9";
    rec.desc = L"Quiet evenings";
    for (int i = 0; i < PM_ITEM_COUNT; ++i) {
        rec.AC[i] = 100 + i;
        rec.DC[i] = 200 + i;
    }
    rec.IfDefault = 1;
    rec.IconNum = 3;
    rec.IfShow = 1;
    return rec;
}

std::int32_t IntAt(const PM_Power_Scheme_Data_ALL& data, std::size_t nOffset) {
    std::int32_t nValue = 0;
    // memcpy reads four bytes at any byte offset without alignment or aliasing trouble, so the
    // tests check the layout by offset instead of through the struct's own fields.
    std::memcpy(&nValue, reinterpret_cast<const char*>(&data) + nOffset, 4);
    return nValue;
}

bool AllZero(const char* pBytes, std::size_t nCount) {
    for (std::size_t i = 0; i < nCount; ++i) {
        if (pBytes[i] != 0)
            return false;
    }
    return true;
}

class SchemeRecordTest : public TrayTest {
  protected:
    CSchemeEx m_scheme;
};

TEST_F(SchemeRecordTest, BuildsTheWireRecordFromZero) {
    PM_Power_Scheme_Data_ALL data;
    // The 0x5A filler stays visible in any byte ToSchemeData fails to clear, which is how "from
    // zero" is checked.
    std::memset(&data, 0x5A, sizeof(data));
    ASSERT_EQ(m_scheme.ToSchemeData(SampleRecord(), data), 1);
    EXPECT_STREQ(data.name, "Caf\xE9");
    // Four bytes and the NUL at index 4 leave bytes 5 to 31 of the 32-byte name field, and all of
    // them must be zero.
    EXPECT_TRUE(AllZero(data.name + 5, 27));
    EXPECT_STREQ(data.desc, "Quiet evenings");
    EXPECT_TRUE(AllZero(data.desc + 14, 512 - 14));
    // Offset 544 is 32 + 512, so the id follows the two text fields.
    EXPECT_EQ(IntAt(data, 544), 4);
    // The 21 integers from offset 548: nine mains values, nine battery values, the three flags.
    for (int i = 0; i < PM_ITEM_COUNT; ++i) {
        EXPECT_EQ(IntAt(data, 548 + 4 * i), 100 + i);
        // The battery values start nine integers later, at 548 + 36 = 584. The flags follow at
        // 620, 624 and 628, and 628 + 4 gives the 632-byte record.
        EXPECT_EQ(IntAt(data, 584 + 4 * i), 200 + i);
    }
    EXPECT_EQ(IntAt(data, 620), 1);
    EXPECT_EQ(IntAt(data, 624), 3);
    EXPECT_EQ(IntAt(data, 628), 1);
}

TEST_F(SchemeRecordTest, AnEmptyNameSendsNeitherNameNorDescription) {
    PWRSCHEMEREC rec = SampleRecord();
    // With an empty name, both text fields stay zero even though the description is not empty.
    rec.name.clear();
    PM_Power_Scheme_Data_ALL data;
    std::memset(&data, 0x5A, sizeof(data));
    ASSERT_EQ(m_scheme.ToSchemeData(rec, data), 1);
    EXPECT_TRUE(AllZero(data.name, 32));
    EXPECT_TRUE(AllZero(data.desc, 512));
    EXPECT_EQ(IntAt(data, 544), 4);
    EXPECT_EQ(IntAt(data, 628), 1);
}

TEST_F(SchemeRecordTest, TextsOf255CharactersAreRefused) {
    // clang-format off
    struct {
        std::size_t nName;
        std::size_t nDesc;
        int nResult;
    } cases[] = {
        {31, 254, 1},
        {255, 10, 0},
        {10, 255, 0},
        {254, 254, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        ClearLog();
        PWRSCHEMEREC rec = SampleRecord();
        rec.name.assign(c.nName, L'n');
        rec.desc.assign(c.nDesc, L'd');
        PM_Power_Scheme_Data_ALL data;
        // The limit counts characters: 254 passes and 255 is refused. A refused text does not stop
        // the other one, as the cases {255, 10} and {10, 255} show. The name is cut to 31 bytes so
        // its NUL fits in the 32-byte field.
        EXPECT_EQ(m_scheme.ToSchemeData(rec, data), c.nResult) << c.nName << " " << c.nDesc;
        // Whatever was refused stays zero; what was converted fits its field.
        EXPECT_EQ(std::strlen(data.name), c.nName < 255 ? std::min<std::size_t>(c.nName, 31) : 0u);
        EXPECT_EQ(std::strlen(data.desc), c.nDesc < 255 ? c.nDesc : 0u);
        EXPECT_EQ(ReadLog().find("the src string is too long.") != std::string::npos,
                  c.nResult == 0);
    }
}

TEST_F(SchemeRecordTest, TakesTheTextsUpToTheirFirstNulOrTheirFieldsEnd) {
    PM_Power_Scheme_Data_ALL data = {};
    // The name field is filled with 'n' and has no NUL. Conversion stops at the field's end and
    // gives 32 characters.
    std::memset(data.name, 'n', sizeof(data.name));  // no terminator at all
    std::memset(data.desc, 'd', 300);
    data.id = 9;
    data.AC[PM_ITEM_3G] = 1;
    data.DC[PM_ITEM_LAN_STATUS] = 1;
    data.IconNum = 5;
    PWRSCHEMEREC rec;
    // Any old text is replaced, not appended to.
    rec.desc = L"old";
    ASSERT_EQ(m_scheme.FromSchemeData(data, rec), 1);
    EXPECT_EQ(rec.name, std::wstring(32, L'n'));
    EXPECT_EQ(rec.desc, std::wstring(255, L'd'));  // at most 255 characters and the NUL
    EXPECT_EQ(rec.id, 9);
    EXPECT_EQ(rec.AC[PM_ITEM_3G], 1);
    EXPECT_EQ(rec.DC[PM_ITEM_LAN_STATUS], 1);
    EXPECT_EQ(rec.IconNum, 5);

    // The bytes after the embedded NUL are ignored.
    std::memcpy(data.name, "Caf\xE9\0zz", 7);
    ASSERT_EQ(m_scheme.FromSchemeData(data, rec), 1);
    EXPECT_EQ(rec.name, L"Caf\u00E9");
}

TEST_F(SchemeRecordTest, TheRecordGoesThereAndBack) {
    PWRSCHEMEREC rec = SampleRecord();
    PM_Power_Scheme_Data_ALL data;
    ASSERT_EQ(m_scheme.ToSchemeData(rec, data), 1);
    PWRSCHEMEREC back;
    ASSERT_EQ(m_scheme.FromSchemeData(data, back), 1);
    EXPECT_EQ(back.name, rec.name);
    EXPECT_EQ(back.desc, rec.desc);
    EXPECT_EQ(back.id, rec.id);
    EXPECT_TRUE(std::equal(rec.AC, rec.AC + PM_ITEM_COUNT, back.AC));
    EXPECT_TRUE(std::equal(rec.DC, rec.DC + PM_ITEM_COUNT, back.DC));
    EXPECT_EQ(back.IfDefault, rec.IfDefault);
    EXPECT_EQ(back.IconNum, rec.IconNum);
    EXPECT_EQ(back.IfShow, rec.IfShow);
}

class DoubleByteRecordTest : public TrayTest {
  protected:
    // Code page 936 is double-byte, so a character can take two bytes.
    DoubleByteRecordTest() : TrayTest(MachineWith(platform::WindowsVersion::Xp, 936)) {}
};

TEST_F(DoubleByteRecordTest, ALongNameIsCutAtACharacterWithinItsField) {
    PWRSCHEMEREC rec = SampleRecord();
    // One byte plus 20 × 2 is 41 bytes. Only 1 + 15 × 2 = 31 bytes fit before the NUL, so the cut
    // falls between characters.
    rec.name = L"x" + std::wstring(20, L'\u8282');  // 41 bytes in code page 936
    // The 400 bytes are cut to 127 whole characters, which is 254 bytes.
    rec.desc = std::wstring(200, L'\u7535');        // 400 bytes: more than the 254 sent
    PM_Power_Scheme_Data_ALL data;
    ASSERT_EQ(CSchemeEx().ToSchemeData(rec, data), 1);
    EXPECT_EQ(std::strlen(data.name), 31u);
    EXPECT_EQ(platform::AnsiToWide(data.name), L"x" + std::wstring(15, L'\u8282'));
    EXPECT_EQ(std::strlen(data.desc), 254u);
    EXPECT_TRUE(AllZero(data.desc + 254, 512 - 254));
    PWRSCHEMEREC back;
    CSchemeEx().FromSchemeData(data, back);
    EXPECT_EQ(back.desc, std::wstring(127, L'\u7535'));
}

}  // namespace
