/*
 * Tests the Win32-style calls of platform/sync.h on a temporary machine: named events, mutexes,
 * semaphores and file mappings, access lists, threads and critical sections. Cross-process
 * behaviour is driven through SyncChild, which starts the helper program with its steps as
 * arguments; the tests compare the one line per step that the helper prints. RunChild runs a whole
 * step list and also expects exit code 0. The fixture adds accounts so that the parent or the
 * helper can switch identity with RunAsAccount. Named objects appear as files in the run folder's
 * "objects" folder, which several tests inspect directly.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/database.h"
#include "platform/identity.h"
#include "platform/security.h"
#include "platform/sid.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(SyncAccessTest, process, threads);
PAVREL_SUITE_LABELS(SyncTest, process, threads);

namespace platform {
namespace {

// Long enough for a loaded CI machine, short enough that a broken test ends.
constexpr std::chrono::milliseconds kChildLineTimeout{20000};

// The helper program, driven by its arguments; every line it prints is one step's answer.
class SyncChild {
  public:
    // Input is enabled so that Release and Finish can reach a child that is blocked in a "hold"
    // step.
    explicit SyncChild(const std::vector<std::string>& steps)
        : m_child(PLATFORM_SYNC_CHILD, steps, WithInput()) {}

    // The next line the child printed, or "<timeout>"/"<eof>".
    std::string Line() {
        if (std::optional<std::string> line = m_child.ReadOutputLine(kChildLineTimeout))
            return *line;
        // A missing line is reported as <timeout> if the child still runs and as <eof> if it has
        // ended, so a failed comparison shows which of the two happened.
        return m_child.Running() ? "<timeout>" : "<eof>";
    }

    // Blocks until count lines have been read. Each line the child never prints costs up to
    // kChildLineTimeout before "<timeout>" takes its place.
    std::vector<std::string> Lines(std::size_t count) {
        std::vector<std::string> lines;
        while (lines.size() < count)
            lines.push_back(Line());
        return lines;
    }

    // Lets a child that holds go on.
    void Release() { m_child.WriteInput("\n"); }

    void Kill() {
        // SIGKILL gives the child no chance to clean up, which is how the crash tests model a dead
        // holder. The Wait afterwards reaps it.
        m_child.Signal(SIGKILL);
        m_child.Wait(kChildLineTimeout);
    }

    // The child's exit code once it ends by itself (killed when it does not within the time).
    int Finish() {
        // Closing input first ends any "hold" step. Otherwise Wait would sit until the timeout. A
        // failed wait or a child ended by a signal gives -1.
        m_child.CloseInput();
        const int status = m_child.Wait(kChildLineTimeout);
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static testing::ChildProcess::Options WithInput() {
        testing::ChildProcess::Options options;
        options.input = true;
        return options;
    }

    testing::ChildProcess m_child;
};

using Lines = std::vector<std::string>;

Lines RunChild(const std::vector<std::string>& steps) {
    SyncChild child(steps);
    // Reads exactly one line per step, so a list containing "hold" would stall here. Such lists go
    // through SyncChild directly.
    Lines lines = child.Lines(steps.size());
    EXPECT_EQ(child.Finish(), 0);
    return lines;
}

// A machine with a few accounts besides SYSTEM: this test's own (mapped to its uid, so that the
// helper program runs as it too), two limited users and an administrator.
class SyncTest : public ::testing::Test {
  protected:
    SyncTest() {
        auto& db = m_machine.Get().Db();
        struct Row {
            const char* sid;
            const char* name;
            const char* kind;
            bool mapped;
        };
        for (const Row& row : {Row{"S-1-5-21-7-8-9-1000", "tester", "limited", true},
                               Row{"S-1-5-21-7-8-9-1001", "anna", "limited", false},
                               Row{"S-1-5-21-7-8-9-1002", "bert", "limited", false},
                               Row{"S-1-5-21-7-8-9-1003", "carl", "admin", false}}) {
            auto st = db.Prepare(
                "INSERT INTO accounts (sid, name, domain, kind, uid) VALUES (?, ?, 'PAVREL-NB', ?, "
                "?)");
            // Each row gets its own prepared statement. Only tester's uid column gets a value,
            // this process's uid; the other three accounts are stored with a NULL uid.
            st.Bind(1, std::string_view(row.sid)).Bind(2, std::string_view(row.name));
            st.Bind(3, std::string_view(row.kind));
            if (row.mapped) {
                st.Bind(4, static_cast<std::int64_t>(::getuid()));
            } else {
                st.BindNull(4);
            }
            EXPECT_TRUE(st.Run());
        }
    }

    std::filesystem::path ObjectsFolder() const { return m_machine.Get().RunFolder() / "objects"; }

    testing::TempMachine m_machine;
};

// --- names and existence across processes
// ---------------------------------------------------------

TEST_F(SyncTest, CreateOpenAndExistsAcrossProcesses) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\IPB_EventPAVLIB_IPB_PARA0");
    ASSERT_NE(event, nullptr);
    // A freshly created object leaves last error 0. Finding an existing one gives 183
    // (ERROR_ALREADY_EXISTS), which the child's third step shows.
    EXPECT_EQ(GetLastError(), 0u);

    EXPECT_EQ(RunChild({"open-event:IPB_EventPAVLIB_IPB_PARA0",
                        "open-event:Local\\IPB_EventPAVLIB_IPB_PARA0",
                        "create-event:Global\\IPB_EventPAVLIB_IPB_PARA0:manual:0",
                        "open-event:Global\\ipb_eventpavlib_ipb_para0",
                        "create-mutex:Global\\IPB_EventPAVLIB_IPB_PARA0:0",
                        "open-semaphore:IPB_EventPAVLIB_IPB_PARA0"}),
              (Lines{"open-event ok 0", "open-event ok 0", "create-event ok 183",
                     "open-event fail 2", "create-mutex fail 6", "open-semaphore fail 6"}));

    EXPECT_TRUE(CloseHandle(event));
    // Closing the parent's handle, the last one open, removes the name.
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\IPB_EventPAVLIB_IPB_PARA0"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SyncTest, SecondInstanceSeesTheSingleInstanceMutex) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Pavra.exe");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    // The second instance still gets a handle and learns it is second only from 183. Once the
    // first handle is closed, the same call reports 0.
    EXPECT_EQ(RunChild({"create-mutex:Pavra.exe:0"}), Lines{"create-mutex ok 183"});
    CloseHandle(mutex);
    EXPECT_EQ(RunChild({"create-mutex:Pavra.exe:0"}), Lines{"create-mutex ok 0"});
}

TEST_F(SyncTest, NamesAreEncodedInsideTheNamespaceFolder) {
    std::wstring longName(MAX_PATH, L'\u00E9');  // too long to spell out: stored by its hash
    // Separators, "..", a leading dot, percent signs, names differing only in case and non-ASCII
    // text must each map to a distinct object and must not leave the objects folder.
    std::vector<std::wstring> names{L"../escape", L"a/b", L".lock",        L"%41",
                                    L"A",         L"a",   L"\u00C4\u20AC", longName};
    std::vector<HANDLE> handles;
    for (const auto& name : names) {
        handles.push_back(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
        ASSERT_NE(handles.back(), nullptr);
        EXPECT_EQ(GetLastError(), 0u) << "each name is its own object";
    }
    // The long name is looked up again through its hashed file, so creation and opening must
    // derive the same file name.
    HANDLE again = OpenEventW(SYNCHRONIZE, FALSE, longName.c_str());
    EXPECT_NE(again, nullptr);
    CloseHandle(again);

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ObjectsFolder())) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        ++files;
    }
    // Exactly one regular file per name means "a/b" made no subfolder. The check below shows that
    // "../escape" did not land one level up.
    EXPECT_EQ(files, names.size());  // and no lock file: nobody can hold up the namespace
    EXPECT_FALSE(std::filesystem::exists(m_machine.Get().RunFolder() / "escape"));
    for (HANDLE h : handles)
        CloseHandle(h);
}

TEST_F(SyncTest, AnOlderMachinesNamespaceWritableByAllIsClosedAgain) {
    // Older machines made the folder writable by every user, with a lock file any user could hold.
    std::filesystem::remove_all(ObjectsFolder());
    // Rebuilds the older layout: a folder with mode 01777 and a .lock file inside. Creating any
    // object must tighten the folder before placing its own file.
    ASSERT_TRUE(std::filesystem::create_directory(ObjectsFolder()));
    ::chmod(ObjectsFolder().c_str(), 01777);
    std::ofstream(ObjectsFolder() / ".lock").put('x');
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\AfterTheUpgrade");
    ASSERT_NE(event, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(ObjectsFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "no longer writable by all, no sticky bit";
    ASSERT_EQ(::stat((ObjectsFolder() / "AfterTheUpgrade").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only its creator and the administrators may open it";
    CloseHandle(event);
}

TEST_F(SyncTest, RefusesMalformedNames) {
    struct Case {
        std::wstring name;
        DWORD error;
    };
    // A backslash after the prefix gives ERROR_PATH_NOT_FOUND. An empty name after "Global\" is
    // invalid. MAX_PATH + 1 characters is over the limit, while the MAX_PATH characters of the
    // earlier test were accepted.
    for (const Case& c :
         {Case{L"Global\\a\\b", ERROR_PATH_NOT_FOUND}, Case{L"Session\\1\\x", ERROR_PATH_NOT_FOUND},
          Case{L"Global\\", ERROR_INVALID_NAME},
          Case{std::wstring(MAX_PATH + 1, L'x'), ERROR_FILENAME_EXCED_RANGE}}) {
        EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// --- events
// ---------------------------------------------------------------------------------------

TEST_F(SyncTest, EventSetInOneProcessWakesAWaiterInAnother) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"ApplySchemeEvent");
    ASSERT_NE(event, nullptr);
    SyncChild child({"open-event:ApplySchemeEvent", "wait:ApplySchemeEvent:0", "ready",
                     "wait:ApplySchemeEvent:60000"});
    EXPECT_EQ(child.Lines(3), (Lines{"open-event ok 0", "wait 258", "ready"}));
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(child.Line(), "wait 0");
    EXPECT_EQ(child.Finish(), 0);
    CloseHandle(event);
}

TEST_F(SyncTest, ManualResetReleasesEveryWaitAutoResetOne) {
    struct Case {
        BOOL manual;
        Lines seen;
    };
    // The event is created signalled. With manual reset both child waits succeed. With auto reset
    // the first wait consumes the signal and the second times out. Either way the child's reset
    // leaves the parent seeing WAIT_TIMEOUT.
    for (const Case& c : {Case{TRUE, {"open-event ok 0", "wait 0", "wait 0", "reset ok 0"}},
                          Case{FALSE, {"open-event ok 0", "wait 0", "wait 258", "reset ok 0"}}}) {
        HANDLE event = CreateEventW(nullptr, c.manual, TRUE, L"Local\\Flag");
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(RunChild({"open-event:Flag", "wait:Flag:0", "wait:Flag:0", "reset:Flag"}),
                  c.seen);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        CloseHandle(event);
    }
}

TEST_F(SyncTest, UnnamedAutoResetEventReleasesOneWaitingThread) {
    HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(stop, nullptr);
    HANDLE other = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(other, nullptr);
    DWORD seen = WAIT_FAILED;
    // Whether the thread starts waiting before or after SetEvent, it must see the signal, and its
    // wait consumes it, as the zero wait after the join shows.
    std::thread waiter([&] { seen = WaitForSingleObject(stop, 60000); });
    EXPECT_TRUE(SetEvent(stop));
    waiter.join();
    EXPECT_EQ(seen, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT) << "unnamed objects are distinct";
    CloseHandle(stop);
    CloseHandle(other);
}

TEST_F(SyncTest, HandlesKeepTheRightsTheyWereOpenedWith) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Rights");
    ASSERT_NE(event, nullptr);
    HANDLE waitOnly = OpenEventW(SYNCHRONIZE, FALSE, L"Rights");
    HANDLE modifyOnly = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Rights");
    ASSERT_NE(waitOnly, nullptr);
    ASSERT_NE(modifyOnly, nullptr);
    // A SYNCHRONIZE-only handle cannot set the event, and an EVENT_MODIFY_STATE-only handle cannot
    // wait on it, although both reach the same object.
    EXPECT_FALSE(SetEvent(waitOnly));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(SetEvent(modifyOnly));
    EXPECT_EQ(WaitForSingleObject(modifyOnly, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The event is manual-reset, so the set made through modifyOnly is still visible through
    // waitOnly.
    EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);
    for (HANDLE h : {event, waitOnly, modifyOnly})
        CloseHandle(h);
}

// --- semaphores
// -----------------------------------------------------------------------------------

TEST_F(SyncTest, SemaphoreCountsAcrossProcesses) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, L"Global\\IPB_SemaphorePAVLIB_IPB_PARA0");
    ASSERT_NE(semaphore, nullptr);
    // Starting at count 1 with maximum 2: the child's first release prints previous count 1 and
    // leaves 2. A second release would reach 3 and fails with 298 (ERROR_TOO_MANY_POSTS). Two
    // waits take the count to 0, and the third wait times out.
    EXPECT_EQ(RunChild({"open-semaphore:Global\\IPB_SemaphorePAVLIB_IPB_PARA0",
                        "release-semaphore:Global\\IPB_SemaphorePAVLIB_IPB_PARA0:1",
                        "release-semaphore:Global\\IPB_SemaphorePAVLIB_IPB_PARA0:1",
                        "wait:Global\\IPB_SemaphorePAVLIB_IPB_PARA0:0",
                        "wait:Global\\IPB_SemaphorePAVLIB_IPB_PARA0:0",
                        "wait:Global\\IPB_SemaphorePAVLIB_IPB_PARA0:0"}),
              (Lines{"open-semaphore ok 0", "release-semaphore ok 1", "release-semaphore fail 298",
                     "wait 0", "wait 0", "wait 258"}));

    LONG previous = -7;
    // The count is 0 here, so releasing 2 reports previous 0 and fills the semaphore to its
    // maximum. The release of 1 after it must fail.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    previous = -7;
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -7) << "a failed release leaves the previous count alone";
    // A release of zero is refused. After the wait below the count is 1, so the final release of 1
    // is allowed.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, &previous));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    CloseHandle(semaphore);
}

TEST_F(SyncTest, SemaphoreRefusesImpossibleCounts) {
    struct Case {
        LONG initial, maximum;
    };
    // The cases are a zero maximum, a negative initial count, an initial count above the maximum
    // and a negative maximum.
    for (const Case& c : {Case{0, 0}, Case{-1, 5}, Case{3, 2}, Case{0, -1}}) {
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, L"Counts"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    HANDLE largest = CreateSemaphoreW(nullptr, 1, 0x7FFFFFFF, L"Counts");
    ASSERT_NE(largest, nullptr);
    LONG previous = 0;
    // 1 + 0x7FFFFFFE is exactly 0x7FFFFFFF, the largest LONG. One more release must report too
    // many posts rather than wrap to a negative count.
    EXPECT_TRUE(ReleaseSemaphore(largest, 0x7FFFFFFE, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(largest, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    CloseHandle(largest);
}

// --- mutexes
// --------------------------------------------------------------------------------------

TEST_F(SyncTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"SchemeMainDlg");
    ASSERT_NE(mutex, nullptr);
    // The creating thread owns the mutex from creation, so this wait enters a second time and
    // leaves a recursion count of 2.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    DWORD otherRelease = 0;
    DWORD otherWait = 0;
    std::thread([&] {
        otherRelease = ReleaseMutex(mutex) ? 0 : GetLastError();
        otherWait = WaitForSingleObject(mutex, 0);
    }).join();
    EXPECT_EQ(otherRelease, ERROR_NOT_OWNER);
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    // Two releases match the two acquisitions. A third release finds the thread no longer the
    // owner.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(mutex);
}

TEST_F(SyncTest, MutexOfAThreadThatEndedIsAbandoned) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"BatteryStatusDlg");
    ASSERT_NE(mutex, nullptr);
    DWORD taken = WAIT_FAILED;
    // The thread takes the mutex and ends without releasing it.
    std::thread([&] { taken = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(taken, WAIT_OBJECT_0);
    // The next wait takes ownership and reports WAIT_ABANDONED. The test then checks that a later
    // acquire reports plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mutex, 60000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned only once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST_F(SyncTest, MutexOfAKilledProcessIsAbandonedToItsWaiter) {
    SyncChild child({"create-mutex:PavraDeviceDlg:1", "ready", "hold"});
    ASSERT_EQ(child.Lines(2), (Lines{"create-mutex ok 0", "ready"}));
    // The handle has only SYNCHRONIZE. The zero-wait and the failed release show the mutex is
    // still held by the child.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"PavraDeviceDlg");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    DWORD seen = WAIT_FAILED;
    std::thread waiter([&] {
        seen = WaitForSingleObject(mutex, 60000);
        // Ownership passes to the waiter thread, and only the owner may release, so the waiter
        // must release before it ends. Otherwise the main thread's next wait would find the mutex
        // abandoned again.
        if (seen == WAIT_ABANDONED)
            ReleaseMutex(mutex);
    });
    child.Kill();
    waiter.join();
    EXPECT_EQ(seen, WAIT_ABANDONED);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// --- file mappings
// --------------------------------------------------------------------------------

TEST_F(SyncTest, MappingContentsAreSharedAcrossProcesses) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024,
                                        L"Global\\IPB_MapPAVLIB_IPB_RSLT0");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 1024));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0) << "fresh contents are zero";
    // The child's read shows this text, and its write shows up through this same view, so both
    // processes share one memory rather than copies.
    std::strcpy(view, "from-parent");
    EXPECT_EQ(RunChild({"open-mapping:Global\\IPB_MapPAVLIB_IPB_RSLT0",
                        "read-mapping:Global\\IPB_MapPAVLIB_IPB_RSLT0",
                        "write-mapping:Global\\IPB_MapPAVLIB_IPB_RSLT0:from-child"}),
              (Lines{"open-mapping ok 0", "read-mapping ok from-parent", "write-mapping ok"}));
    EXPECT_STREQ(view, "from-child");

    // The view keeps the mapping alive after its handle is closed.
    EXPECT_TRUE(CloseHandle(mapping));
    // While the parent's view stays mapped, the name still opens. Only unmapping the view lets the
    // object and its name go.
    EXPECT_EQ(RunChild({"open-mapping:Global\\IPB_MapPAVLIB_IPB_RSLT0"}),
              Lines{"open-mapping ok 0"});
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_EQ(RunChild({"open-mapping:Global\\IPB_MapPAVLIB_IPB_RSLT0"}),
              Lines{"open-mapping fail 2"});
}

TEST_F(SyncTest, ViewsStayInsideTheMapping) {
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024, L"Board");
    ASSERT_NE(mapping, nullptr);
    struct Case {
        DWORD offset;
        SIZE_T bytes;
        DWORD error;
    };
    // 1025 bytes runs past the 1024-byte mapping. Offset 4096 is refused for its alignment. Offset
    // 65536 passes the alignment check and is refused only for lying beyond the mapping.
    for (const Case& c : {Case{0, 1025, ERROR_ACCESS_DENIED}, Case{4096, 1, ERROR_MAPPED_ALIGNMENT},
                          Case{65536, 0, ERROR_ACCESS_DENIED}}) {
        EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, c.offset, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    int local = 0;
    // An address that no MapViewOfFile returned is refused instead of being unmapped.
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);

    HANDLE readOnly = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Board");
    ASSERT_NE(readOnly, nullptr);
    // A handle opened with FILE_MAP_READ cannot give a writable view. Its read view of size 0
    // covers the whole mapping.
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    void* view = MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0, 0);
    EXPECT_NE(view, nullptr);
    EXPECT_TRUE(UnmapViewOfFile(view));

    // A mapping with no backing file and size 0 is refused.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, L"Empty"),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(readOnly);
    CloseHandle(mapping);
}

// --- lifetime after a crash
// -----------------------------------------------------------------------

TEST_F(SyncTest, KilledHolderLeavesNothingStale) {
    SyncChild child({"create-event:Global\\IPB_EventPAVLIB_IPB_RSLT0:manual:1",
                     "create-mutex:Pavra.exe:1", "create-semaphore:Global\\Sem:1:1",
                     "create-mapping:Global\\Map:4096", "write-mapping:Global\\Map:stale", "ready",
                     "hold"});
    // Before the kill, the child leaves a signalled manual event, a mutex it owns, a semaphore at
    // count 1 and a mapping holding "stale".
    ASSERT_EQ(child.Lines(6),
              (Lines{"create-event ok 0", "create-mutex ok 0", "create-semaphore ok 0",
                     "create-mapping ok 0", "write-mapping ok", "ready"}));
    child.Kill();

    // A killed scheme service leaves no board that looks served...
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\IPB_EventPAVLIB_IPB_RSLT0"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // ...and a killed tray application no mutex that stops the next start.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Pavra.exe");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "a fresh mutex, not abandoned";

    // Fresh objects get their own state, not the dead process's.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\IPB_EventPAVLIB_IPB_RSLT0");
    // Each name is free again, so creation reports 0 rather than 183. The new event, the semaphore
    // at count 0 and the zeroed mapping start from the values given here.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, L"Global\\Sem");
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"Global\\Map");
    EXPECT_EQ(GetLastError(), 0u);
    auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0);
    UnmapViewOfFile(view);
    // Releases the ownership taken by the zero-wait on the fresh mutex above.
    EXPECT_TRUE(ReleaseMutex(mutex));
    for (HANDLE h : {mutex, event, semaphore, mapping})
        CloseHandle(h);
}

// --- access lists
// ---------------------------------------------------------------------------------

enum class Dacl { Default, Null, Empty, OnlyBert, OnlyUsers };

// One case of the parameterised test. opener is the account the helper switches to, and admitted
// is whether it may open the event the parent created as anna.
struct AccessCase {
    const char* label;
    Dacl dacl;
    const char* opener;
    bool admitted;
};

// Lets googletest print a case by its label instead of its raw bytes.
void PrintTo(const AccessCase& c, std::ostream* out) {
    *out << c.label;
}

class SyncAccessTest : public SyncTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(SyncAccessTest, OpeningFollowsTheAccessList) {
    const AccessCase& c = GetParam();
    // The parent becomes anna, so she is the creator that the Default and Empty cases refer to.
    ASSERT_TRUE(RunAsAccount(L"anna"));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    // The ACL buffer is 4-byte aligned because an ACL header must start on a DWORD boundary. 256
    // bytes is far more than one entry needs.
    alignas(4) BYTE aclBuffer[256];
    auto* acl = reinterpret_cast<ACL*>(aclBuffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
    auto bert = *SidFromString(L"S-1-5-21-7-8-9-1002");
    auto users = *SidFromString(L"S-1-5-32-545");
    switch (c.dacl) {
        // No list is set, so the default of the sync calls applies. The cases show that it admits
        // the creator, an administrator and SYSTEM but refuses another limited user.
        case Dacl::Default:
            break;
        case Dacl::Null:
            ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
            break;
        case Dacl::Empty:
            // A present list with no entries admits nobody. The creator keeps only the handle that
            // creation returned.
            ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
            break;
        case Dacl::OnlyBert:
        case Dacl::OnlyUsers:
            ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL,
                                            (c.dacl == Dacl::OnlyBert ? bert : users).data()));
            ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
            break;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    HANDLE event = CreateEventW(&attributes, TRUE, FALSE, L"Global\\Guarded");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "the creator gets its handle whatever the list says";

    // 5 is ERROR_ACCESS_DENIED. An opener refused access also cannot create the existing object to
    // get a handle with 183.
    Lines expected = c.admitted ? Lines{"run-as ok", "open-event ok 0", "create-event ok 183"}
                                : Lines{"run-as ok", "open-event fail 5", "create-event fail 5"};
    EXPECT_EQ(RunChild({std::string("run-as:") + c.opener, "open-event:Global\\Guarded",
                        "create-event:Global\\Guarded:manual:0"}),
              expected);
    CloseHandle(event);
}

// The lambda turns each label into the test name.
INSTANTIATE_TEST_SUITE_P(
    Lists, SyncAccessTest,
    ::testing::Values(AccessCase{"DefaultAdmitsTheCreator", Dacl::Default, "anna", true},
                      AccessCase{"DefaultRefusesAnotherUser", Dacl::Default, "bert", false},
                      AccessCase{"DefaultAdmitsAnAdministrator", Dacl::Default, "carl", true},
                      AccessCase{"DefaultAdmitsTheServiceAccount", Dacl::Default, "SYSTEM", true},
                      AccessCase{"NullAdmitsEveryone", Dacl::Null, "bert", true},
                      AccessCase{"EmptyRefusesEvenTheCreator", Dacl::Empty, "anna", false},
                      AccessCase{"ListAdmitsItsAccount", Dacl::OnlyBert, "bert", true},
                      AccessCase{"ListRefusesTheCreator", Dacl::OnlyBert, "anna", false},
                      AccessCase{"GroupAdmitsItsMembers", Dacl::OnlyUsers, "bert", true}),
    [](const ::testing::TestParamInfo<AccessCase>& test) { return test.param.label; });

TEST_F(SyncTest, ListsGiveOnlyTheRightsTheyName) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // 64 bytes covers the 8-byte ACL header plus one entry for bert: 8 bytes of entry header and
    // mask plus 28 bytes of SID (8 + 5 × 4), 44 bytes in all.
    alignas(4) BYTE aclBuffer[64];
    auto* acl = reinterpret_cast<ACL*>(aclBuffer);
    InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
    auto bert = *SidFromString(L"S-1-5-21-7-8-9-1002");
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE, bert.data()));
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    HANDLE event = CreateEventW(&attributes, TRUE, TRUE, L"WaitOnly");
    ASSERT_NE(event, nullptr);
    // 0x100000 is SYNCHRONIZE alone and is granted. 0x100002 adds EVENT_MODIFY_STATE, which the
    // list does not name, so the whole open is refused.
    EXPECT_EQ(
        RunChild({"run-as:bert", "open-event:WaitOnly:0x100000", "open-event:WaitOnly:0x100002"}),
        (Lines{"run-as ok", "open-event ok 0", "open-event fail 5"}));
    CloseHandle(event);
}

TEST_F(SyncTest, DescriptorsAndListsAreChecked) {
    alignas(4) BYTE small[16];
    auto* acl = reinterpret_cast<ACL*>(small);
    // 4 bytes cannot hold even the 8-byte ACL header.
    EXPECT_FALSE(InitializeAcl(acl, 4, ACL_REVISION));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(InitializeAcl(acl, sizeof small, ACL_REVISION));
    auto system = *SidFromString(L"S-1-5-18");
    // The 16-byte list has 8 bytes left after its header, and an entry for S-1-5-18 needs 8 + 12 =
    // 20.
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system.data()));
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
    // A SID's first byte is its revision, which must be 1, so 9 makes it invalid.
    BYTE notASid[12] = {9};
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, notASid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);

    SECURITY_DESCRIPTOR descriptor;
    EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);

    // More entries than an object keeps, and a list whose header lies, are refused at creation.
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    alignas(4) BYTE big[1024];
    auto* longList = reinterpret_cast<ACL*>(big);
    InitializeAcl(longList, sizeof big, ACL_REVISION);
    // 33 entries of 20 bytes plus the header is 668 bytes, which fits in the buffer. So the
    // refusal comes from CreateEventW, not from adding the entries.
    for (int i = 0; i < 33; ++i)
        AddAccessAllowedAce(longList, ACL_REVISION, SYNCHRONIZE, system.data());
    SetSecurityDescriptorDacl(&descriptor, TRUE, longList, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    EXPECT_EQ(CreateEventW(&attributes, TRUE, FALSE, L"TooLong"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACL);
    // The header now claims 200 entries in 64 bytes, which cannot hold them.
    longList->AceCount = 200;
    longList->AclSize = 64;
    EXPECT_EQ(CreateEventW(&attributes, TRUE, FALSE, L"Lying"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACL);
    // A refused creation must leave no object under the name behind.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"TooLong"), nullptr);
}

// --- handles
// --------------------------------------------------------------------------------------

TEST_F(SyncTest, WaitFailsOnHandlesThatAreNotWaitable) {
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, L"Closed");
    ASSERT_TRUE(CloseHandle(closed));
    // A handle that is already closed cannot be closed a second time.
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr);
    ASSERT_NE(mapping, nullptr);
    for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
                     reinterpret_cast<HANDLE>(0x12345), closed, mapping}) {
        // Clearing the last error first ensures that a stale ERROR_INVALID_HANDLE cannot satisfy
        // the check below.
        SetLastError(0);
        // A mapping handle is valid but cannot be waited on, so it fails like the null, bogus and
        // closed handles do.
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A handle of the wrong kind counts as invalid, not as access denied.
    EXPECT_FALSE(ReleaseSemaphore(mapping, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(mapping);
}

TEST_F(SyncTest, ObjectLivesWhileAnyHandleIsOpen) {
    HANDLE first = CreateSemaphoreW(nullptr, 0, 5, L"Held");
    HANDLE second = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, L"Held");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(ReleaseSemaphore(first, 1, nullptr));
    CloseHandle(first);
    // The count released through the first handle survives that handle's close, because the second
    // handle keeps the object alive.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "the state lives on";
    CloseHandle(second);
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, L"Held"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Closing the last handle also deletes the object's file from the objects folder.
    EXPECT_FALSE(std::filesystem::exists(ObjectsFolder() / "Held"));
}

// --- threads and critical sections
// ----------------------------------------------------------------

struct ThreadContext {
    // gate holds the thread until the test sets it. seenId is the id the thread reads for itself.
    HANDLE gate;
    DWORD seenId = 0;
};

DWORD GatedThread(LPVOID parameter) {
    auto* context = static_cast<ThreadContext*>(parameter);
    context->seenId = GetCurrentThreadId();
    WaitForSingleObject(context->gate, 60000);
    // A fixed 42 cannot be mistaken for STILL_ACTIVE, so the exit code shows the thread really
    // returned.
    return 42;
}

TEST_F(SyncTest, ThreadHandleIsSignalledWhenTheThreadEnds) {
    // A manual-reset gate that starts unsignalled keeps the thread waiting, so the STILL_ACTIVE
    // check cannot race with the thread's end.
    ThreadContext context{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, GatedThread, &context, 0, &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(context.gate);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(id, context.seenId);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(thread);
    CloseHandle(context.gate);

    // CREATE_SUSPENDED is refused outright, so no thread starts and the closed gate is never used.
    EXPECT_EQ(CreateThread(nullptr, 0, GatedThread, &context, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // context.gate is an event handle, already closed here, and not a thread, so the exit code
    // query fails.
    EXPECT_FALSE(GetExitCodeThread(context.gate, &code));
}

TEST_F(SyncTest, BeginThreadExGivesAWaitableHandle) {
    // The gate starts signalled, so the thread returns at once and its handle is signalled when
    // the thread ends.
    ThreadContext context{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    unsigned id = 0;
    auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 65536, GatedThread, &context, 0, &id));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(id, context.seenId);
    CloseHandle(thread);
    CloseHandle(context.gate);
}

TEST_F(SyncTest, CriticalSectionTryEnterFailsWhileAnotherThreadHoldsIt) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // The attempt runs on a new thread because the owning thread would always re-enter. The thread
    // leaves again if it got in, so the section's count is unchanged.
    auto tryFromOtherThread = [&] {
        BOOL entered = FALSE;
        std::thread([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
        }).join();
        return entered;
    };
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the owner enters again";
    EXPECT_FALSE(tryFromOtherThread());
    LeaveCriticalSection(&section);
    // Two enters need two leaves; after one leave the section still belongs to this thread.
    EXPECT_FALSE(tryFromOtherThread()) << "still entered once";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(tryFromOtherThread());
    DeleteCriticalSection(&section);
}

TEST_F(SyncTest, CriticalSectionExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                // The read and the write are separate steps, so a lost update would leave the
                // total below 4 × 20000 = 80000.
                long seen = counter;
                counter = seen + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}

TEST_F(SyncTest, SleepWaitsAtLeastItsTime) {
    DWORD before = GetTickCount();
    Sleep(20);
    // The unsigned subtraction still gives the elapsed time if the tick count wraps between the
    // two reads.
    EXPECT_GE(GetTickCount() - before, 20u);
}

}  // namespace
}  // namespace platform
