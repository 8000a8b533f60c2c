/*
 * Exercises CInterProcessBoard, a named file mapping with a shared lock and event, from two sides.
 * The parameterised ConstructName suite checks how the global object name is built and when the
 * output buffer is refused. The BoardTest fixture creates the board through one object and then
 * opens it through a second, so each fixture test has a creator and an opener sharing the same
 * memory, lock and event. Its cases cover copies in both directions, waits on a held lock, range
 * checks, the manual-reset event, object lifetime and which accounts may open a board.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "InterProcessBoard.h"
#include "LibraryTestSupport.h"
#include "platform/sync.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(BoardTest, unit);
PAVREL_SUITE_LABELS(ConstructNameNullOut, unit);
PAVREL_SUITE_LABELS(ConstructNameTest, unit);

namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Eq;

// One ConstructName call. nCapacity is the output size passed to the call and nResult the expected
// return, 1 built and 0 refused. szExpected is compared only when nResult is nonzero.
struct NameCase {
    const char* name;
    const wchar_t* szKind;
    const wchar_t* szBoard;
    int nCapacity;
    platform::DWORD dwIndex;
    int nResult;
    const wchar_t* szExpected;
};

// Gives each parameter a readable name in gtest failure messages instead of a byte dump.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class ConstructNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ConstructNameTest, BuildsTheGlobalName) {
    const NameCase& c = GetParam();
    CInterProcessBoard board;
    // Starts non-empty; its contents are checked only when the call is expected to succeed.
    wchar_t szOut[platform::MAX_PATH] = L"untouched";
    EXPECT_EQ(board.ConstructName(c.szKind, c.szBoard, szOut, c.nCapacity, c.dwIndex), c.nResult);
    if (c.nResult) {
        EXPECT_STREQ(szOut, c.szExpected);
    }
}

// Capacity is checked as a margin: the kind and board lengths plus ten must stay below it. For the
// map case 7 + 15 + 10 = 32, so 33 passes and 32 is refused, although the built name ("Global\\",
// 22 characters and "0") needs only 31 slots with its terminator. An index of 1000 makes the name
// 33 characters, which with its terminator no longer fits in 33.
INSTANTIATE_TEST_SUITE_P(
    Names, ConstructNameTest,
    ::testing::Values(
        NameCase{"Map", L"IPB_Map", L"PAVLIB_IPB_RSLT", 260, 0, 1,
                 L"Global\\IPB_MapPAVLIB_IPB_RSLT0"},
        NameCase{"Event", L"IPB_Event", L"PAVLIB_IPB_PARA", 260, 0, 1,
                 L"Global\\IPB_EventPAVLIB_IPB_PARA0"},
        // The kind, the board and ten characters fit exactly.
        NameCase{"ExactCapacity", L"IPB_Map", L"PAVLIB_IPB_RSLT", 33, 0, 1,
                 L"Global\\IPB_MapPAVLIB_IPB_RSLT0"},
        NameCase{"OneShort", L"IPB_Map", L"PAVLIB_IPB_RSLT", 32, 0, 0, nullptr},
        // The index is formatted as a signed number.
        NameCase{"LargeIndex", L"IPB_Map", L"PAVLIB_IPB_RSLT", 260, 4294967295u, 1,
                 L"Global\\IPB_MapPAVLIB_IPB_RSLT-1"},
        // Within the margin, but the name itself would not fit: refused, not cut.
        NameCase{"IndexTooLong", L"IPB_Map", L"PAVLIB_IPB_RSLT", 33, 1000, 0, nullptr},
        NameCase{"NullKind", nullptr, L"PAVLIB_IPB_RSLT", 260, 0, 0, nullptr},
        NameCase{"NullBoard", L"IPB_Map", nullptr, 260, 0, 0, nullptr},
        NameCase{"NegativeCapacity", L"IPB_Map", L"PAVLIB_IPB_RSLT", -5, 0, 0, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// A null output buffer is refused with 0 even when the kind and board are valid.
TEST(ConstructNameNullOut, IsRefused) {
    CInterProcessBoard board;
    EXPECT_EQ(board.ConstructName(L"IPB_Map", L"B", nullptr, 260, 0), 0);
}

// Each test starts with TEST_BOARD created by m_Owner (third Reset argument 1) and opened by
// m_Peer (argument 0). The creator must come first, because opening a board that does not exist
// fails.
class BoardTest : public LibraryMachineTest {
  protected:
    void SetUp() override {
        LibraryMachineTest::SetUp();
        ASSERT_EQ(m_Owner.Reset(L"TEST_BOARD", IPB_BOARD_SIZE, 1, 0), platform::S_OK);
        ASSERT_EQ(m_Peer.Reset(L"TEST_BOARD", IPB_BOARD_SIZE, 0, 0), platform::S_OK);
    }

    CInterProcessBoard m_Owner;
    CInterProcessBoard m_Peer;
};

TEST_F(BoardTest, WhatOneHandPastesTheOtherReads) {
    char szText[] = "hello board";
    EXPECT_EQ(m_Owner.Paste(100, szText, sizeof(szText)), platform::S_OK);
    char szRead[sizeof(szText)] = {};
    EXPECT_EQ(m_Peer.Read(100, szRead, sizeof(szRead)), platform::S_OK);
    EXPECT_STREQ(szRead, szText);

    // Clearing through the opener zeroes the first five bytes at offset 100 for both objects and
    // leaves the rest of the text in place.
    EXPECT_EQ(m_Peer.Clear(100, 5), platform::S_OK);
    EXPECT_EQ(m_Owner.Read(100, szRead, sizeof(szRead)), platform::S_OK);
    EXPECT_THAT(std::string(szRead, 5), Each(Eq('\0')));
    EXPECT_STREQ(szRead + 5, " board");
}

TEST_F(BoardTest, ACopyWaitsWhileAnotherPartyHoldsTheBoard) {
    // The lock is shared, so once the creator holds it the opener sees IsLocked() as 1.
    ASSERT_EQ(m_Owner.Lock(1000), platform::S_OK);
    EXPECT_EQ(m_Peer.IsLocked(), 1);
    int nValue = 7;
    // Releases the lock after 100 ms, so the Paste below has to wait for it rather than fail.
    std::thread releaser([this] {
        platform::Sleep(100);
        EXPECT_EQ(m_Owner.UnLock(), platform::S_OK);
    });
    EXPECT_EQ(m_Peer.Paste(0, &nValue, sizeof(nValue)), platform::S_OK);
    releaser.join();
    int nRead = 0;
    EXPECT_EQ(m_Owner.Read(0, &nRead, sizeof(nRead)), platform::S_OK);
    EXPECT_EQ(nRead, 7);
    // Paste takes and drops the lock itself, so nothing is left held afterwards.
    EXPECT_EQ(m_Peer.IsLocked(), 0);
}

TEST_F(BoardTest, ABoardHeldForMoreThanASecondFailsTheCopy) {
    ASSERT_EQ(m_Owner.Lock(1000), platform::S_OK);
    int nValue = 7;
    // The creator never lets go, so both the Paste and the Read give up after their wait and log a
    // fatal lock failure.
    EXPECT_EQ(m_Peer.Paste(0, &nValue, sizeof(nValue)), platform::E_FAIL);
    EXPECT_EQ(m_Peer.Read(0, &nValue, sizeof(nValue)), platform::E_FAIL);
    EXPECT_THAT(DebugLines(), Contains(L"Fatal,CInterProcessBoard::Lock failed.\r\n"));
    EXPECT_EQ(m_Owner.UnLock(), platform::S_OK);
    // Once the lock is free the same copy succeeds, so a timeout leaves no lasting state.
    EXPECT_EQ(m_Peer.Paste(0, &nValue, sizeof(nValue)), platform::S_OK);
}

TEST_F(BoardTest, ARangePastTheBoardFailsAndLeavesTheBoardFree) {
    char szBytes[8] = {};
    // Offset size - 4 with 8 bytes runs 4 bytes past the end, so the view cannot be mapped and the
    // call fails without copying.
    EXPECT_EQ(m_Owner.Paste(IPB_BOARD_SIZE - 4, szBytes, 8), platform::E_FAIL);
    EXPECT_EQ(m_Owner.Read(IPB_BOARD_SIZE - 4, szBytes, 8), platform::E_FAIL);
    EXPECT_THAT(DebugLines(),
                Contains(L"Failed in calling MapViewOfFile in CInterProcessBoard::Paste() with "
                         L"last Error 5.\n"));
    EXPECT_THAT(DebugLines(),
                Contains(L"Failed in calling MapViewOfFile in CInterProcessBoard::Read().\r\n"));
    // A failed mapping still drops the lock; if it did not, the peer would see the board as held.
    EXPECT_EQ(m_Peer.IsLocked(), 0);
    // The last bytes of the board are still in reach.
    EXPECT_EQ(m_Owner.Paste(IPB_BOARD_SIZE - 8, szBytes, 8), platform::S_OK);
}

TEST_F(BoardTest, NegativeRangesAreRefused) {
    char szBytes[8] = {};
    // A negative offset, a negative length and a null buffer are each refused, and none of them
    // leaves the lock held.
    EXPECT_EQ(m_Owner.Paste(-4, szBytes, 4), platform::E_FAIL);
    EXPECT_EQ(m_Owner.Paste(0, szBytes, -1), platform::E_FAIL);
    EXPECT_EQ(m_Owner.Read(0, nullptr, 4), platform::E_FAIL);
    EXPECT_EQ(m_Peer.IsLocked(), 0);
}

TEST_F(BoardTest, TheEventIsManualResetAndSharedByBothHands) {
    // Flag(0) sets the shared event and Flag(1) resets it. Checking with IsDataAvailble(0) does
    // not reset it, so the second check still sees 1.
    EXPECT_EQ(m_Peer.IsDataAvailble(0), 0);
    EXPECT_NE(m_Owner.Flag(0), 0);
    EXPECT_EQ(m_Peer.IsDataAvailble(0), 1);
    EXPECT_EQ(m_Peer.IsDataAvailble(0), 1);
    EXPECT_NE(m_Peer.Flag(1), 0);
    EXPECT_EQ(m_Owner.IsDataAvailble(0), 0);
}

TEST_F(BoardTest, TheObjectsGoWithTheirLastHolder) {
    CInterProcessBoard later;
    // Both objects move to another board and close their last handles to TEST_BOARD, so that board
    // is gone and a later open fails.
    m_Owner.Reset(L"OTHER_BOARD", IPB_BOARD_SIZE, 1, 0);
    m_Peer.Reset(L"OTHER_BOARD", IPB_BOARD_SIZE, 1, 0);
    EXPECT_EQ(later.Reset(L"TEST_BOARD", IPB_BOARD_SIZE, 0, 0), platform::E_FAIL);
}

TEST_F(BoardTest, OpeningAMissingBoardLeavesNothingHeld) {
    CInterProcessBoard board;
    // A failed open logs its error code and leaves the object with nothing to paste into or
    // signal, so each later call fails or answers 0.
    EXPECT_EQ(board.Reset(L"NO_SUCH_BOARD", IPB_BOARD_SIZE, 0, 0), platform::E_FAIL);
    EXPECT_THAT(DebugLines(), Contains(L"Cannot Reset for 0x2"));
    int nValue = 0;
    EXPECT_EQ(board.Paste(0, &nValue, sizeof(nValue)), platform::E_FAIL);
    EXPECT_EQ(board.IsDataAvailble(0), 0);
    EXPECT_EQ(board.Flag(0), 0);
}

TEST_F(BoardTest, ACreatedBoardAdmitsTheServiceAccountAndItsCreatorOnly) {
    // The board created in SetUp refuses an ordinary account. A board created by one account
    // refuses a second account but admits the service account.
    AddUser(L"anna");
    AddUser(L"bob");
    ASSERT_TRUE(platform::RunAsAccount(L"anna"));
    CInterProcessBoard asUser;
    EXPECT_EQ(asUser.Reset(L"TEST_BOARD", IPB_BOARD_SIZE, 0, 0), platform::E_FAIL);
    EXPECT_THAT(DebugLines(), Contains(L"Cannot Reset for 0x5"));

    CInterProcessBoard annas;
    ASSERT_EQ(annas.Reset(L"ANNA_BOARD", IPB_BOARD_SIZE, 1, 0), platform::S_OK);
    ASSERT_TRUE(platform::RunAsAccount(L"bob"));
    CInterProcessBoard asOtherUser;
    EXPECT_EQ(asOtherUser.Reset(L"ANNA_BOARD", IPB_BOARD_SIZE, 0, 0), platform::E_FAIL);
    ASSERT_TRUE(platform::RunAsServiceAccount());
    CInterProcessBoard asService;
    EXPECT_EQ(asService.Reset(L"ANNA_BOARD", IPB_BOARD_SIZE, 0, 0), platform::S_OK);
}

}  // namespace
