// Named kernel objects on a machine shared by real Linux users: the backing files carry the
// objects' access lists, so a user who goes around the layer (opening, mapping or locking the
// files himself) meets the same refusal as through it; nobody but the service and the
// administrators adds names to the machine's namespace; each user has a namespace of his own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "deadlines.h"
#include "linux_users.h"
#include "platform/security.h"
#include "platform/sid.h"
#include "platform/sync.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(MultiUserSyncTest, process);

namespace platform {
namespace {

using testing::LinuxUser;

// A DACL of the given SIDs, each with every right, for objects the service makes.
class Dacl {
  public:
    explicit Dacl(const std::vector<std::wstring>& sids) {
        InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION);
        InitializeAcl(Acl(), sizeof(m_acl), ACL_REVISION);
        for (const auto& text : sids) {
            auto sid = SidFromString(text);
            EXPECT_TRUE(sid && AddAccessAllowedAce(Acl(), ACL_REVISION, GENERIC_ALL, sid->data()));
        }
        SetSecurityDescriptorDacl(&m_descriptor, TRUE, Acl(), FALSE);
        m_attributes = {sizeof(m_attributes), &m_descriptor, FALSE};
    }
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

  private:
    ACL* Acl() { return reinterpret_cast<ACL*>(m_acl); }
    alignas(8) unsigned char m_acl[1024] = {};
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

// A null DACL: anyone may open the object.
class OpenToAll {
  public:
    OpenToAll() {
        InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&m_descriptor, TRUE, nullptr, FALSE);
        m_attributes = {sizeof(m_attributes), &m_descriptor, FALSE};
    }
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

  private:
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

// What HoldEverything locks, and the pipes it says and learns through when it holds and when to
// let go.
struct Holding {
    std::filesystem::path folder;
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
};

// Holds an exclusive flock on every file of the folder it can open, and on the folder itself,
// until the test lets go (closes its end of the release pipe): nothing anybody else does may wait
// for it.
int HoldEverything(void* context) {
    auto* holding = static_cast<Holding*>(context);
    ::close(holding->ready[0]);
    ::close(holding->release[1]);
    std::vector<int> held;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(holding->folder, ec)) {
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            held.push_back(fd);
    }
    int self = ::open(holding->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (self >= 0)
        ::flock(self, LOCK_EX);
    if (::write(holding->ready[1], "h", 1) != 1)
        return 1;
    char end = 0;
    while (::read(holding->release[0], &end, 1) > 0) {
    }
    return 0;
}

class MultiUserSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PAVREL_REQUIRE_ROOT();
        std::string why;
        for (auto [role, slot] : {std::pair{"a", &m_anna}, std::pair{"b", &m_bert},
                                  std::pair{"c", &m_carl}, std::pair{"d", &m_dora}}) {
            *slot = LinuxUser::Create(role, &why);
            ASSERT_TRUE(*slot) << why;
        }
        m_machine = std::make_unique<testing::TempMachine>();
        ASSERT_TRUE(RunAsServiceAccount());
        m_annaSid = testing::AddTestAccount(L"anna", AccountKind::Limited, m_anna->Uid()).sid;
        testing::AddTestAccount(L"bert", AccountKind::Limited, m_bert->Uid());
        testing::AddTestAccount(L"carl", AccountKind::Administrator, m_carl->Uid());
    }

    // The sync helper program run as user, one line per step.
    std::vector<std::string> RunSteps(const LinuxUser& user, const std::vector<std::string>& steps,
                                      std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        return testing::RunStepsAs(user, PLATFORM_SYNC_CHILD, steps, wait);
    }

    int RawOpen(const LinuxUser& user, const std::string& file, int flags) {
        return testing::OpenAsUser(user.Uid(), user.Gid(), Objects() / file, flags);
    }

    std::filesystem::path Objects() const { return m_machine->Get().RunFolder() / "objects"; }

    std::unique_ptr<LinuxUser> m_anna, m_bert, m_carl, m_dora;
    std::unique_ptr<testing::TempMachine> m_machine;
    std::wstring m_annaSid;
};

TEST_F(MultiUserSyncTest, AUserCannotWriteTheServicesBoardOrResetItsSemaphore) {
    Dacl serviceOnly({kServiceSid});
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, serviceOnly.Attributes(), PAGE_READWRITE,
                                    0, 4096, L"Global\\IPB_MapPAVLIB_IPB_PARA0");
    HANDLE semaphore = CreateSemaphoreW(serviceOnly.Attributes(), 1, 0x7FFFFFFF,
                                        L"Global\\IPB_SemaphorePAVLIB_IPB_PARA0");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(semaphore, nullptr);
    struct Case {
        const char* file;
        int flags;
    };
    // clang-format off
    const Case cases[] = {
        {"IPB_MapPAVLIB_IPB_PARA0",       O_RDWR},
        {"IPB_MapPAVLIB_IPB_PARA0",       O_RDONLY},
        {"IPB_SemaphorePAVLIB_IPB_PARA0", O_RDWR},
        {"IPB_SemaphorePAVLIB_IPB_PARA0", O_WRONLY | O_TRUNC},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(RawOpen(*m_anna, c.file, c.flags), 13);
        EXPECT_EQ(RawOpen(*m_dora, c.file, c.flags), 13);
    }
    EXPECT_EQ(RunSteps(*m_anna, {"open-mapping:Global\\IPB_MapPAVLIB_IPB_PARA0",
                                 "open-semaphore:Global\\IPB_SemaphorePAVLIB_IPB_PARA0"}),
              (std::vector<std::string>{"open-mapping fail 5", "open-semaphore fail 5"}));
    // The semaphore still has its count.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    CloseHandle(map);
    CloseHandle(semaphore);
}

TEST_F(MultiUserSyncTest, TheAccountsOfAnAccessListAndNobodyElseOpenTheFile) {
    Dacl serviceAndAnna({kServiceSid, m_annaSid});
    HANDLE event =
        CreateEventW(serviceAndAnna.Attributes(), TRUE, FALSE, L"Global\\PavTestAnnasEvent");
    ASSERT_NE(event, nullptr);
    HANDLE open = CreateEventW(nullptr, TRUE, FALSE, L"Global\\PavTestOpenEvent");
    OpenToAll toAll;
    HANDLE shared = CreateEventW(toAll.Attributes(), TRUE, FALSE, L"Global\\PavTestSharedEvent");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(shared, nullptr);

    EXPECT_EQ(RawOpen(*m_anna, "PavTestAnnasEvent", O_RDWR), 0);
    EXPECT_EQ(RawOpen(*m_bert, "PavTestAnnasEvent", O_RDWR), 13);
    EXPECT_EQ(RawOpen(*m_bert, "PavTestOpenEvent", O_RDWR), 13);
    EXPECT_EQ(RawOpen(*m_bert, "PavTestSharedEvent", O_RDWR), 0);
    EXPECT_EQ(RunSteps(*m_anna,
                       {"open-event:Global\\PavTestAnnasEvent", "set:Global\\PavTestAnnasEvent"}),
              (std::vector<std::string>{"open-event ok 0", "set ok 0"}));
    EXPECT_EQ(RunSteps(*m_bert, {"open-event:Global\\PavTestAnnasEvent",
                                 "open-event:Global\\PavTestSharedEvent"}),
              (std::vector<std::string>{"open-event fail 5", "open-event ok 0"}));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    for (HANDLE h : {event, open, shared})
        CloseHandle(h);
}

TEST_F(MultiUserSyncTest, OnlyTheServiceAndAdministratorsCreateGlobalNames) {
    EXPECT_EQ(RunSteps(*m_anna, {"create-event:Global\\PavTestSquat:manual:0",
                                 "create-mutex:Global\\PavTestSquat2:0"}),
              (std::vector<std::string>{"create-event fail 5", "create-mutex fail 5"}));
    EXPECT_EQ(RunSteps(*m_dora, {"create-event:Global\\PavTestSquat:manual:0"}),
              (std::vector<std::string>{"create-event fail 5"}));
    // Not around the layer either.
    EXPECT_EQ(RawOpen(*m_anna, "PavTestSquat", O_RDWR | O_CREAT), 13);
    EXPECT_FALSE(std::filesystem::exists(Objects() / "PavTestSquat"));

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\PavTestSquat");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "the service's name was still free";
    EXPECT_EQ(RunSteps(*m_carl, {"create-event:Global\\PavTestAdmins:manual:0"}),
              (std::vector<std::string>{"create-event ok 0"}));
    CloseHandle(event);
}

TEST_F(MultiUserSyncTest, AnAdministratorAddedLaterMayCreateGlobalNamesAtOnce) {
    HANDLE before = CreateEventW(nullptr, TRUE, FALSE, L"Global\\PavTestBefore");
    ASSERT_NE(before, nullptr);
    std::string why;
    std::unique_ptr<LinuxUser> erik = LinuxUser::Create("e", &why);
    ASSERT_TRUE(erik) << why;
    EXPECT_EQ(RunSteps(*erik, {"create-event:Global\\PavTestLater:manual:0"}),
              (std::vector<std::string>{"create-event fail 5"}));
    testing::AddTestAccount(L"erik", AccountKind::Administrator, erik->Uid());
    EXPECT_EQ(RunSteps(*erik, {"create-event:Global\\PavTestLater:manual:0"}),
              (std::vector<std::string>{"create-event ok 0"}));
    CloseHandle(before);
}

TEST_F(MultiUserSyncTest, EachUserHasNamesOfHisOwn) {
    // The tray's single-instance mutex: each user's second instance sees his first, and only his.
    EXPECT_EQ(RunSteps(*m_anna, {"create-mutex:Pavra.exe:0", "create-mutex:Pavra.exe:0"}),
              (std::vector<std::string>{"create-mutex ok 0", "create-mutex ok 183"}));
    EXPECT_EQ(RunSteps(*m_bert, {"create-mutex:Pavra.exe:0", "open-mutex:Local\\Pavra.exe"}),
              (std::vector<std::string>{"create-mutex ok 0", "open-mutex ok 0"}));
    // The service's own local names are the machine's, out of every user's reach.
    HANDLE apply = CreateEventW(nullptr, TRUE, FALSE, L"ApplySchemeEvent");
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(RunSteps(*m_anna, {"create-event:ApplySchemeEvent:manual:0",
                                 "open-event:Global\\ApplySchemeEvent"}),
              (std::vector<std::string>{"create-event ok 0", "open-event fail 5"}));
    CloseHandle(apply);
}

TEST_F(MultiUserSyncTest, NoUserCanHoldUpTheNamespace) {
    OpenToAll toAll;
    HANDLE existing = CreateEventW(toAll.Attributes(), TRUE, FALSE, L"Global\\PavTestExisting");
    ASSERT_NE(existing, nullptr);
    Holding holding{Objects()};
    ASSERT_EQ(::pipe(holding.ready), 0);
    ASSERT_EQ(::pipe(holding.release), 0);
    pid_t holder = testing::StartAsUser(m_dora->Uid(), m_dora->Gid(), HoldEverything, &holding);
    ::close(holding.ready[1]);
    ::close(holding.release[0]);
    ASSERT_GT(holder, 0);
    char said = 0;
    ASSERT_EQ(::read(holding.ready[0], &said, 1), 1) << "the holder took no locks";
    // Both calls are served while every lock is still held: had either waited for a lock, it
    // would still wait when the deadline ends, and letting go below would only then end it.
    auto served = std::async(std::launch::async, [] {
        return std::pair{CreateEventW(nullptr, TRUE, FALSE, L"Global\\PavTestFresh"),
                         OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\PavTestExisting")};
    });
    EXPECT_EQ(served.wait_for(testing::Generous(std::chrono::seconds(30))),
              std::future_status::ready)
        << "a call waited for another user's locks";
    ::close(holding.release[1]);
    auto [fresh, again] = served.get();
    EXPECT_NE(fresh, nullptr);
    EXPECT_NE(again, nullptr);
    for (HANDLE h : {fresh, again, existing})
        CloseHandle(h);
    EXPECT_EQ(testing::WaitChild(holder, std::chrono::seconds(10)), 0);
    ::close(holding.ready[0]);
}

}  // namespace
}  // namespace platform
