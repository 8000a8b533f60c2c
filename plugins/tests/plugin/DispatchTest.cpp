// Request names, codes and the routing to the handlers, inside one process.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PluginEntry.h"
#include "PluginHelper.h"
#include "RecordingHandlers.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DispatchTest, unit);
PAVREL_SUITE_LABELS(DispatchUnknownName, unit);
PAVREL_SUITE_LABELS(PluginEntry, unit);

namespace {

// Each entry pairs a name with the handler it must reach and the code that handler receives. Codes
// 8, 12 and 32 have no name in the table.
struct NAME_CASE {
    const char* szName;
    int nHandler;  // 0: no handler (status 5)
    int nCode;
};

// POST_DOWN_INTERFACE has code 27 but no handler, so dispatch answers unknown for it.
// GET_CPU_SPEED has code 0: the lookup test expects RequestNameToCode not to find it, yet dispatch
// still routes it.
const NAME_CASE s_Names[] = {
    {"GET_CPU_SPEED", HANDLER_PWR_SCHEME, 0},
    {"SET_CPU_SPEED", HANDLER_PWR_SCHEME, 1},
    {"GET_MAX_LCD_BRIGHTNESS", HANDLER_DEVICE, 2},
    {"GET_LCD_BRIGHTNESS", HANDLER_DEVICE, 3},
    {"SET_LCD_BRIGHTNESS", HANDLER_DEVICE, 4},
    {"GET_LAN_STATUS", HANDLER_DEVICE, 5},
    {"SET_LAN_STATUS", HANDLER_DEVICE, 6},
    {"GET_LAN_ENABLED_STATUS", HANDLER_DEVICE, 7},
    {"GET_WIRELESS_STATUS", HANDLER_DEVICE, 9},
    {"SET_WIRELESS_STATUS", HANDLER_DEVICE, 10},
    {"GET_WIRELESS_ENABLED_STATUS", HANDLER_DEVICE, 11},
    {"GET_LAN_SPEED", HANDLER_DEVICE, 13},
    {"SET_LAN_SPEED", HANDLER_DEVICE, 14},
    {"GET_3G_STATUS", HANDLER_DEVICE, 15},
    {"SET_3G_STATUS", HANDLER_DEVICE, 16},
    {"GET_GLIMR_LEVEL", HANDLER_DEVICE, 17},
    {"SET_GLIMR_LEVEL", HANDLER_DEVICE, 18},
    {"GET_BATTERY_INFO", HANDLER_DEVICE, 19},
    {"ADD_SCHEME", HANDLER_PWR_SCHEME, 20},
    {"EDIT_SCHEME", HANDLER_PWR_SCHEME, 21},
    {"DELETE_SCHEME", HANDLER_PWR_SCHEME, 22},
    {"QUERY_SCHEME", HANDLER_PWR_SCHEME, 23},
    {"GET_BATTERY_COUNT", HANDLER_DEVICE, 24},
    {"GET_SCHEME_NAME", HANDLER_PWR_SCHEME, 25},
    {"GET_ACTIVE_SCHEME", HANDLER_PWR_SCHEME, 26},
    {"POST_DOWN_INTERFACE", 0, 27},
    {"GET_USERID", HANDLER_PWR_SCHEME, 28},
    {"GET_POWER_INFO", HANDLER_DEVICE, 29},
    {"GET_SCHEME_VAR_COUNT", HANDLER_PWR_SCHEME, 30},
    {"GET_SCHEME_VAR_OPT_VALUE", HANDLER_PWR_SCHEME, 31},
    {"INIT_CFG_FILE", HANDLER_PWR_SCHEME, 33},
    {"GET_INT_FROM_CONFIG", HANDLER_CONFIG, 34},
    {"GET_STR_FROM_CONFIG", HANDLER_CONFIG, 35},
    {"PUT_INT_INTO_CONFIG", HANDLER_CONFIG, 36},
    {"PUT_STR_INTO_CONFIG", HANDLER_CONFIG, 37},
    {"ADD_SCHEME_ALL", HANDLER_PWR_SCHEME, 38},
    {"QUERY_SCHEME_ALL", HANDLER_PWR_SCHEME, 39},
    {"EDIT_SCHEME_ALL", HANDLER_PWR_SCHEME, 40},
    {"APPLY_SCHEME", HANDLER_PWR_SCHEME, 41},
    {"CLEAR_SCHEMES", HANDLER_PWR_SCHEME, 42},
    {"AUTORUN_PAVRA", HANDLER_PAVRA, 43},
};

// A request whose name field holds exactly these 32 bytes.
struct TEST_REQUEST {
    explicit TEST_REQUEST(const std::string& sName) {
        // The request is zeroed first, so a name shorter than the field ends in NUL. A name of 32
        // bytes fills the field with no NUL, and a longer one is cut.
        std::memset(&m_Request, 0, sizeof(m_Request));
        std::memcpy(m_Request.name, sName.data(), std::min(sName.size(), sizeof(m_Request.name)));
        // 0x5A marks every result byte so a test can see that nothing was written.
        std::memset(m_Result, 0x5A, sizeof(m_Result));
        m_Request.userID = "PAVREL-NB\\nobody";
        m_Request.params = m_Params;
        m_Request.result = m_Result;
        // resultLen starts at the buffer's full size, and an unknown name must leave it there.
        m_dwResultLen = sizeof(m_Result);
        m_Request.resultLen = &m_dwResultLen;
    }
    MirelRequest m_Request;
    char m_Params[64] = {};
    // The buffer is large enough for the RECORDED_CALL that the recording handlers write back.
    unsigned char m_Result[sizeof(RECORDED_CALL)];
    std::uint32_t m_dwResultLen;
};

class DispatchTest : public ::testing::Test {
  protected:
    // Restores the default handlers so a recording or empty set does not carry into the next test.
    void TearDown() override { SetRequestHandlers(g_DefaultRequestHandlers); }
};

TEST_F(DispatchTest, EveryNameReachesItsHandlerWithItsCode) {
    SetRequestHandlers(g_RecordingHandlers);
    for (const NAME_CASE& c : s_Names) {
        SCOPED_TRACE(c.szName);
        TEST_REQUEST request(c.szName);
        int nStatus = MX_HandleRequest(&request.m_Request);
        if (c.nHandler == 0) {
            EXPECT_EQ(nStatus, MIREL_REQUEST_UNKNOWN);
            continue;
        }
        EXPECT_EQ(nStatus, MIREL_OPERATION_SUCCESS);
        RECORDED_CALL call;
        // The record is copied out rather than cast, since a byte array need not be aligned for
        // RECORDED_CALL.
        std::memcpy(&call, request.m_Result, sizeof(call));
        EXPECT_EQ(call.nHandler, c.nHandler);
        EXPECT_EQ(call.nCode, c.nCode);
    }
}

TEST_F(DispatchTest, TheLookupTableKnowsEveryNameButGetCpuSpeed) {
    for (const NAME_CASE& c : s_Names) {
        int nCode = -1;
        bool bFound = RequestNameToCode(c.szName, &nCode);
        // A name counts as found exactly when its code is not zero, so only GET_CPU_SPEED is
        // expected to be missing.
        EXPECT_EQ(bFound, c.nCode != 0) << c.szName;
        if (bFound) {
            EXPECT_EQ(nCode, c.nCode) << c.szName;
        }
    }
}

struct UNKNOWN_NAME {
    const char* szWhat;
    std::string sName;
};

void PrintTo(const UNKNOWN_NAME& c, std::ostream* os) {
    *os << c.szWhat;
}

class DispatchUnknownName : public DispatchTest,
                            public ::testing::WithParamInterface<UNKNOWN_NAME> {};

TEST_P(DispatchUnknownName, AnswersFiveAndLeavesTheResultAlone) {
    SetRequestHandlers(g_RecordingHandlers);
    TEST_REQUEST request(GetParam().sName);
    EXPECT_EQ(MX_HandleRequest(&request.m_Request), MIREL_REQUEST_UNKNOWN);
    // Both the length and all the 0x5A bytes must be untouched.
    EXPECT_EQ(request.m_dwResultLen, sizeof(request.m_Result));
    for (unsigned char b : request.m_Result) {
        EXPECT_EQ(b, 0x5A);
    }
}

// The last two names are exactly 32 bytes with no NUL. The second starts with the 17 bytes of
// GET_ACTIVE_SCHEME, so a match on the prefix alone would accept it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchUnknownName,
    ::testing::Values(UNKNOWN_NAME{"lower case", "add_scheme"},
                      UNKNOWN_NAME{"a prefix of a name", "ADD_SCHEM"},
                      UNKNOWN_NAME{"a name with more after it", "ADD_SCHEME_"},
                      UNKNOWN_NAME{"empty", ""}, UNKNOWN_NAME{"no handler", "POST_DOWN_INTERFACE"},
                      UNKNOWN_NAME{"32 bytes without NUL", std::string(32, 'A')},
                      UNKNOWN_NAME{"a name of 32 bytes that begins like one",
                                   "GET_ACTIVE_SCHEMEXXXXXXXXXXXXXXX"}),
    [](const auto& test) {
        // Turns the description into a test name by replacing each character that is not a letter
        // or digit, so "lower case" becomes lower_case.
        std::string sName = test.param.szWhat;
        for (char& c : sName)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return sName;
    });

TEST_F(DispatchTest, BytesAfterTheNamesNulDoNotCount) {
    SetRequestHandlers(g_RecordingHandlers);
    // These are 14 bytes with a NUL after ADD_SCHEME. Dispatch must stop at the NUL and give the
    // ADD_SCHEME code, not the one for ADD_SCHEME_ALL.
    TEST_REQUEST request(std::string("ADD_SCHEME\0ALL", 14));
    EXPECT_EQ(MX_HandleRequest(&request.m_Request), MIREL_OPERATION_SUCCESS);
    RECORDED_CALL call;
    std::memcpy(&call, request.m_Result, sizeof(call));
    EXPECT_EQ(call.nCode, PM_ADD_SCHEME);
}

TEST_F(DispatchTest, RequestsWithoutAHandlerAnswerFive) {
    // With all four handler pointers null, every name answers unknown and leaves the result length
    // alone, even names that normally have a handler.
    SetRequestHandlers(REQUEST_HANDLERS{nullptr, nullptr, nullptr, nullptr});
    for (const NAME_CASE& c : s_Names) {
        TEST_REQUEST request(c.szName);
        EXPECT_EQ(MX_HandleRequest(&request.m_Request), MIREL_REQUEST_UNKNOWN) << c.szName;
        EXPECT_EQ(request.m_dwResultLen, sizeof(request.m_Result));
    }
}

CPluginHelper* s_pSeenHelper = nullptr;
MirelRequest* s_pSeenRequest = nullptr;

// Keeps the request and helper it was given and returns 42. The third argument is not used.
int AnswerFortyTwo(MirelRequest* pRequest, CPluginHelper* pHelper, int) {
    s_pSeenHelper = pHelper;
    s_pSeenRequest = pRequest;
    return 42;
}

TEST_F(DispatchTest, TheHandlersStatusComesBackUnchanged) {
    // Only the device handler is replaced, and GET_BATTERY_COUNT is routed to it in the table
    // above.
    REQUEST_HANDLERS handlers = g_DefaultRequestHandlers;
    handlers.pfnProcessDeviceRequest = AnswerFortyTwo;
    SetRequestHandlers(handlers);
    TEST_REQUEST request("GET_BATTERY_COUNT");
    EXPECT_EQ(MX_HandleRequest(&request.m_Request), 42);
    EXPECT_EQ(s_pSeenHelper, CPluginHelper::Instance());
    EXPECT_EQ(s_pSeenRequest, &request.m_Request);
}

TEST(PluginEntry, NamesItself) {
    EXPECT_STREQ(MX_GetModuleId(), "Tavrin Power Manager");
    // The module id is the same pointer on each call. A null request fails rather than answering
    // unknown.
    EXPECT_EQ(MX_GetModuleId(), MX_GetModuleId());
    EXPECT_STREQ(MX_GetDescription(), "Tavrin Power Management Library");
    EXPECT_EQ(MX_HandleRequest(nullptr), MIREL_OPERATION_FAIL);
}

}  // namespace
