/*
 * These tests check LinkAnonymousFile, which gives a name to a file that was created with
 * O_TMPFILE and so has no directory entry. The fixture makes a scratch folder under the system
 * temp directory for each test and deletes it afterwards. Anonymous() creates the nameless file
 * there and writes text into it. One test links it twice, once by absolute path with AT_FDCWD and
 * once by a name relative to a directory descriptor, and reads the same contents through both
 * names. The other shows that linking onto a name already in use fails with EEXIST and leaves the
 * existing file untouched.
 */
#include "anonymous_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/unique_fd.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(AnonymousFileTest, unit);

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

class AnonymousFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid in the folder name keeps test processes running at once on one machine out of
        // each other's folders.
        m_folder =
            fs::temp_directory_path() / ("anonymous-file-test-" + std::to_string(::getpid()));
        // Clears whatever an earlier run with the same pid left behind, so the emptiness check in
        // the first test starts from nothing.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // A file without a name in the folder, holding `text`.
    UniqueFd Anonymous(const std::string& text) {
        // O_TMPFILE takes the folder, not a file name; the new file lives on that folder's
        // filesystem but is not listed in it until linked.
        UniqueFd fd(::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        EXPECT_TRUE(fd) << std::strerror(errno);
        EXPECT_EQ(::write(fd.Get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return fd;
    }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        // The `{}` is a default-constructed end-of-stream iterator, so the whole file is read; a
        // missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_folder;
};

TEST_F(AnonymousFileTest, AFileMadeWithoutANameAppearsWholeUnderTheNameGiven) {
    UniqueFd fd = Anonymous("whole");
    ASSERT_TRUE(fd);
    // Shows the anonymous file has no directory entry before it is linked.
    EXPECT_TRUE(fs::is_empty(m_folder));

    // With AT_FDCWD an absolute path ignores the working directory.
    ASSERT_TRUE(LinkAnonymousFile(fd.Get(), AT_FDCWD, (m_folder / "absolute").c_str()));
    UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    // One anonymous file may be linked more than once; both names refer to the same contents.
    ASSERT_TRUE(LinkAnonymousFile(fd.Get(), folder.Get(), "relative"));

    EXPECT_EQ(Read(m_folder / "absolute"), "whole");
    EXPECT_EQ(Read(m_folder / "relative"), "whole");
}

TEST_F(AnonymousFileTest, ANameThatIsTakenIsKeptAndTheLinkFailsWithEexist) {
    std::ofstream(m_folder / "taken") << "first";
    UniqueFd fd = Anonymous("second");
    ASSERT_TRUE(fd);

    // Reset so that a leftover EEXIST cannot satisfy the check below.
    errno = 0;
    EXPECT_FALSE(LinkAnonymousFile(fd.Get(), AT_FDCWD, (m_folder / "taken").c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(m_folder / "taken"), "first");
}

}  // namespace
}  // namespace platform::detail
