// Many requests at once: sixteen threads of four users add and delete schemes through the engine,
// each with its own engine object as a request handler builds it. Afterwards every user's list
// holds exactly his schemes that exist, nothing else exists, and no index was handed out to two
// schemes that existed at the same time.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ListTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(StressTest, slow, threads);

namespace {

using platform::WindowsVersion;

const int USER_COUNT = 4;
const int THREAD_COUNT = 16;
// Each thread adds one scheme at least, and goes on until the deadline or this many adds.
const int MAX_ADDS_PER_THREAD = 40;
const auto RUN_TIME = std::chrono::seconds(1);
// Half of each user's threads delete every scheme they add at once; the others keep up to this
// many of theirs, deleting the oldest first. So each user's list is appended to and compacted at
// the same time.
const std::size_t KEPT_BY_KEEPERS = 2;

// The schemes that exist by the test's own account, and what went wrong, shared by the threads.
class Ledger {
  public:
    // Records a new scheme; false when its index belongs to a scheme that still exists.
    bool Add(int nIndex, int nUser, const std::wstring& sName) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (nIndex > m_nHighest)
            m_nHighest = nIndex;
        return m_live.emplace(nIndex, ListEntryOf(nUser, sName)).second;
    }
    // Forgets a scheme before it is deleted, so that its index may come back at once.
    void Remove(int nIndex) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_live.erase(nIndex);
    }
    void Restore(int nIndex, int nUser, const std::wstring& sName) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_live.emplace(nIndex, ListEntryOf(nUser, sName));
    }
    void Fail(const std::string& sWhat) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_failures.push_back(sWhat);
    }

    std::map<int, std::pair<int, std::wstring>> Live() const { return m_live; }
    std::vector<std::string> Failures() const { return m_failures; }
    int Highest() const { return m_nHighest; }

  private:
    static std::pair<int, std::wstring> ListEntryOf(int nUser, const std::wstring& sName) {
        return {nUser, sName};
    }

    std::mutex m_mutex;
    std::map<int, std::pair<int, std::wstring>> m_live;
    std::vector<std::string> m_failures;
    int m_nHighest = 0;
};

class StressTest : public SchemeListTest {};

TEST_P(StressTest, ConcurrentAddsAndDeletesLoseNoEntryAndReuseNoIndex) {
    std::vector<ListUser> users;
    for (int i = 0; i < USER_COUNT; i++)
        users.push_back(MakeUser(L"user" + std::to_wstring(i)));
    Ledger ledger;
    const auto deadline = std::chrono::steady_clock::now() + RUN_TIME;

    auto work = [&](int nThread) {
        const int nUser = nThread % USER_COUNT;
        const ListUser& user = users[nUser];
        const std::size_t nKept = (nThread / USER_COUNT) % 2 == 0 ? 0 : KEPT_BY_KEEPERS;
        std::deque<std::pair<int, std::wstring>> mine;
        for (int k = 0;
             k < MAX_ADDS_PER_THREAD && (k == 0 || std::chrono::steady_clock::now() < deadline);
             k++) {
            std::wstring sName = L"t" + std::to_wstring(nThread) + L"n" + std::to_wstring(k);
            int nIndex = For(user).AddPwrScheme(sName.c_str(), L"", SOURCE, user.sName.c_str());
            if (nIndex < 0) {
                ledger.Fail("add of t" + std::to_string(nThread) + " answered " +
                            std::to_string(nIndex));
                continue;
            }
            if (!ledger.Add(nIndex, nUser, sName))
                ledger.Fail("index " + std::to_string(nIndex) + " handed out twice");
            mine.emplace_back(nIndex, sName);
            if (mine.size() > nKept) {
                auto [nOldest, sOldest] = mine.front();
                mine.pop_front();
                ledger.Remove(nOldest);
                if (For(user).DeletePwrScheme(nOldest, user.sName.c_str()) != 1) {
                    ledger.Fail("delete of " + std::to_string(nOldest) + " failed");
                    ledger.Restore(nOldest, nUser, sOldest);
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREAD_COUNT; t++)
        threads.emplace_back(work, t);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_TRUE(ledger.Failures().empty()) << ledger.Failures().front();
    std::map<int, std::pair<int, std::wstring>> live = ledger.Live();
    ASSERT_FALSE(live.empty());

    // Every user's list is exactly his schemes, each once.
    std::set<int> listed;
    for (int u = 0; u < USER_COUNT; u++) {
        SCOPED_TRACE(u);
        std::vector<ListEntry> entries = ListOf(users[u]);
        std::map<int, std::wstring> expected;
        for (const auto& [nIndex, owner] : live) {
            if (owner.first == u)
                expected[nIndex] = owner.second;
        }
        std::map<int, std::wstring> actual;
        for (const ListEntry& entry : entries) {
            EXPECT_TRUE(actual.emplace(entry.nIndex, entry.sName).second)
                << "listed twice: " << entry.nIndex;
            EXPECT_TRUE(listed.insert(entry.nIndex).second) << "in two lists: " << entry.nIndex;
        }
        EXPECT_EQ(actual, expected);
    }
    // Windows has exactly those schemes besides its own.
    std::set<int> expectedSchemes = WindowsSchemes();
    for (const auto& entry : live)
        expectedSchemes.insert(entry.first);
    EXPECT_EQ(ExistingSchemes(ledger.Highest() + 1), expectedSchemes);
    for (const auto& [nIndex, owner] : live)
        EXPECT_EQ(WindowsName(nIndex), owner.second) << nIndex;
    // Every user was listed once, in the shared list of users.
    EXPECT_EQ(ListedUsers().size(), static_cast<std::size_t>(USER_COUNT));
}

INSTANTIATE_TEST_SUITE_P(BothVersions, StressTest, platform::testing::XpAndVista(),
                         VersionParamName);

}  // namespace
