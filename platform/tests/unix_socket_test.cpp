// Unix sockets reached by paths of any length.

#include "platform/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_labels.h"

PAVREL_SUITE_LABELS(UnixSocket, unit);

namespace platform {
namespace {

TEST(UnixSocket, ReachesSocketsWhosePathIsLongerThanAnAddressHolds) {
    // The 120-character folder makes the full path longer than sun_path can hold, which the
    // assertion below makes sure of.
    auto folder = std::filesystem::temp_directory_path() /
                  ("pavrel-long-" + std::to_string(::getpid())) / std::string(120, 'd');
    std::filesystem::create_directories(folder);
    auto path = folder / "long.sock";
    ASSERT_GT(path.string().size(), sizeof(sockaddr_un::sun_path));
    // Listens with a backlog of 4.
    UniqueFd listener = ListenUnix(path, 4);
    ASSERT_TRUE(listener);
    UniqueFd client = ConnectUnix(path);
    EXPECT_TRUE(client);
    // Removes the pid-named folder, which takes the long folder and the socket with it.
    std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace platform
