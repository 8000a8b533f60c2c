/*
 * Tests UsePrivateRuntimeFolder by pointing TMPDIR at a scratch folder named after the process id
 * and clearing XDG_RUNTIME_DIR. Each case then checks whether the call keeps the folder the
 * variable names or replaces it with a per-user folder under TMPDIR. SetUp saves both variables
 * before changing them, and TearDown puts them back and deletes the scratch tree, so later tests
 * see the environment unchanged. Use() holds the shared check: the call must answer a folder and
 * store it in XDG_RUNTIME_DIR, and that folder must be a real directory with mode 0700.
 */
#include "platform/runtime_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "linux_users.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(RuntimeFolderTest, unit);

namespace platform {
namespace {

namespace fs = std::filesystem;

// A scratch temporary folder (TMPDIR) and XDG_RUNTIME_DIR, both given back at the end.
class RuntimeFolderTest : public ::testing::Test {
  public:
    void SetUp() override {
        // The pid in the name keeps test processes running side by side apart. The remove_all
        // below clears anything left by an earlier run that had the same pid.
        m_scratch =
            fs::temp_directory_path() / ("runtime-folder-test-" + std::to_string(::getpid()));
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch / "tmp");
        // Both variables must be saved before the setenv and unsetenv below, or TearDown would
        // restore this test's own values instead of the caller's.
        Keep("TMPDIR", m_tmpdir);
        Keep("XDG_RUNTIME_DIR", m_runtime);
        ::setenv("TMPDIR", (m_scratch / "tmp").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        Restore("TMPDIR", m_tmpdir);
        Restore("XDG_RUNTIME_DIR", m_runtime);
        fs::remove_all(m_scratch);
    }
    static void Keep(const char* name, std::optional<std::string>& value) {
        if (const char* given = ::getenv(name))
            value = given;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    fs::path Usual() const {
        // The folder expected whenever the given one is refused. For example, with effective uid
        // 1000 it is <scratch>/tmp/pavrel-runtime-1000.
        return m_scratch / "tmp" / ("pavrel-runtime-" + std::to_string(::geteuid()));
    }
    fs::path Folder(const std::string& name, mode_t mode) const {
        fs::path folder = m_scratch / name;
        fs::create_directory(folder);
        ::chmod(folder.c_str(), mode);
        return folder;
    }
    static mode_t Mode(const fs::path& folder) {
        struct stat info {};
        ::lstat(folder.c_str(), &info);
        // lstat reports a link's own mode rather than its target's. The 07777 mask keeps the
        // setuid, setgid and sticky bits as well, so a stray 01700 does not compare equal to 0700.
        return info.st_mode & 07777;
    }
    // Runs the call and checks that the variable names a private folder, which it answers.
    fs::path Use() {
        const std::optional<fs::path> folder = UsePrivateRuntimeFolder();
        EXPECT_TRUE(folder.has_value());
        if (!folder)
            return {};
        const char* set = ::getenv("XDG_RUNTIME_DIR");
        EXPECT_NE(set, nullptr);
        EXPECT_EQ(fs::path(set ? set : ""), *folder);
        // symlink_status is used so that a link to a directory fails here instead of passing as
        // its target.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(*folder)));
        EXPECT_EQ(Mode(*folder), 0700u);
        return *folder;
    }

    fs::path m_scratch;
    std::optional<std::string> m_tmpdir, m_runtime;
};

struct GivenCase {
    const char* what;
    std::function<std::string(RuntimeFolderTest&)> given;  // XDG_RUNTIME_DIR, "" for unset
    bool kept;
};

TEST_F(RuntimeFolderTest, KeepsAPrivateFolderAndReplacesAnythingElse) {
    const GivenCase cases[] = {
        {"unset", [](RuntimeFolderTest&) { return std::string(); }, false},
        {"a private folder", [](RuntimeFolderTest& t) { return t.Folder("own", 0700).string(); },
         true},
        {"our folder open to others (closed again)",
         [](RuntimeFolderTest& t) { return t.Folder("open", 0755).string(); }, true},
        {"a missing folder",
         [](RuntimeFolderTest& t) { return (t.m_scratch / "missing").string(); }, false},
        {"a link to a private folder",
         [](RuntimeFolderTest& t) {
             fs::create_directory_symlink(t.Folder("target", 0700), t.m_scratch / "link");
             return (t.m_scratch / "link").string();
         },
         false},
    };
    for (const GivenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its folder only when it runs, under a name of its own, so cases cannot
        // share or disturb each other's folders.
        const std::string given = c.given(*this);
        if (given.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", given.c_str(), 1);
        // The 0755 case expects its folder to be kept, and Use's 0700 check shows it was closed
        // again. The link case expects Usual even though the link's target is private.
        EXPECT_EQ(Use(), c.kept ? fs::path(given) : Usual());
    }
}

TEST_F(RuntimeFolderTest, AUsualNameTakenByALinkGivesAFolderOfItsOwn) {
    const fs::path elsewhere = Folder("elsewhere", 0700);
    // Here the usual name is already taken by a link. The answer must be a new folder beside it,
    // neither the link nor the folder the link points to.
    fs::create_directory_symlink(elsewhere, Usual());
    const fs::path folder = Use();
    EXPECT_NE(folder, Usual());
    EXPECT_NE(folder, elsewhere);
    EXPECT_EQ(folder.parent_path(), Usual().parent_path());
}

TEST_F(RuntimeFolderTest, AnotherUsersFolderIsNotTaken) {
    PAVREL_REQUIRE_ROOT();
    // What a test run as root hands down to a program it starts as another user.
    const fs::path theirs = Folder("theirs", 0700);
    // The folder stays 0700 but belongs to uid 65534 instead of the caller, so only ownership can
    // make the call refuse it. Changing a folder's owner needs root.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ::setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
    EXPECT_EQ(Use(), Usual());
}

}  // namespace
}  // namespace platform
