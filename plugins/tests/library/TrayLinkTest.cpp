// The configuration classes as another program uses them: through the library's exports only,
// one object made with new per access and deleted through the virtual destructor.

#include <gtest/gtest.h>

#include <fstream>

#include "LibraryTestSupport.h"
#include "PavlibCfg.h"
#include "platform/paths.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(TrayLinkTest, unit);

namespace {

class TrayLinkTest : public LibraryMachineTest {};

TEST_F(TrayLinkTest, TheTenLinkedMembersWork) {
    SetCfgPath(L"C:\\Program Files\\Tavrin\\Pavlib\\");
    auto host = platform::ToHostPath(L"C:\\Program Files\\Tavrin\\Pavlib\\PavlibCfg.ini");
    ASSERT_TRUE(host.has_value());
    std::filesystem::create_directories(host->parent_path());
    std::ofstream(*host, std::ios::binary) << "[PavraCfg]\r\nSchemeSettings=PavrelProfile.ini\r\n";

    CPavlibCfg* pCfg = new CPavlibCfg;
    ASSERT_EQ(pCfg->Initialize(L"PavlibCfg.ini"), 1);
    EXPECT_EQ(pCfg->GetVersion(), 1000u);
    EXPECT_NE(pCfg->PutInt(L"PavraCfg", L"AutoRun", 1), 0);
    EXPECT_EQ(pCfg->GetInt(L"PavraCfg", L"AutoRun", 0), 1);
    wchar_t szName[255] = {};
    EXPECT_EQ(pCfg->GetString(L"PavraCfg", L"SchemeSettings", nullptr, szName, 255), 17);
    delete pCfg;

    CPavlibCfg* pProfile = new CPavlibProfile;
    ASSERT_EQ(static_cast<CPavlibProfile*>(pProfile)->Initialize(szName, nullptr, 0), 1);
    EXPECT_NE(pProfile->PutInt(L"Scheme2", L"IconNum", 3), 0);
    EXPECT_EQ(pProfile->GetInt(L"Scheme2", L"IconNum", 0), 3);
    delete pProfile;
}

}  // namespace
