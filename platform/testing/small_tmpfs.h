// A folder that cannot take writes, for tests of what a full disk or a read-only folder does: a
// small tmpfs mounted over an existing folder (its files copied in first), filled to the last
// byte or remounted read-only, and unmounted again at the end with the files it then holds
// copied back.
//
// Mounting needs root, as the tests run in CI. Elsewhere Mounted() is false and Why() says so;
// a test then skips, unless it runs in CI (the environment variable CI is set), where that is a
// failure.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::testing {

class SmallTmpfs {
  public:
    // Mounts a tmpfs of `bytes` bytes over `folder` (which must exist), holding copies of its
    // files.
    SmallTmpfs(const std::filesystem::path& folder, std::size_t bytes = 256 * 1024);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    [[nodiscard]] bool Mounted() const { return m_bMounted; }
    const std::string& Why() const { return m_why; }

    // Takes every free byte with a filler file: true when nothing more fits.
    [[nodiscard]] bool Fill();
    // Remounts the folder read-only: true on success.
    [[nodiscard]] bool MakeReadOnly();

  private:
    std::filesystem::path m_folder;
    std::filesystem::path m_saved;
    bool m_bMounted = false;
    std::string m_why;
};

// Skips the test, or fails it in CI, when the folder could not be mounted.
#define SKIP_UNLESS_MOUNTED(tmpfs)                                            \
    do {                                                                      \
        if (!(tmpfs).Mounted()) {                                             \
            if (std::getenv("CI") != nullptr)                                 \
                FAIL() << "a small tmpfs is needed in CI: " << (tmpfs).Why(); \
            GTEST_SKIP() << "needs a small tmpfs: " << (tmpfs).Why();         \
        }                                                                     \
    } while (false)

}  // namespace platform::testing
