#include "small_tmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "deferred_flush.h"

namespace platform::testing {

namespace fs = std::filesystem;

SmallTmpfs::SmallTmpfs(const fs::path& folder, std::size_t bytes) : m_folder(folder) {
    if (::geteuid() != 0) {
        m_why = "mounting needs root";
        return;
    }
    std::error_code ec;
    m_saved = folder.string() + ".saved-before-tmpfs";
    fs::remove_all(m_saved, ec);
    fs::create_directories(m_saved, ec);
    fs::copy(folder, m_saved, fs::copy_options::recursive, ec);
    if (ec) {
        m_why = "cannot copy " + folder.string() + ": " + ec.message();
        return;
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_why = "mount " + folder.string() + ": " + std::strerror(errno);
        return;
    }
    m_bMounted = true;
    fs::copy(m_saved, folder, fs::copy_options::recursive, ec);
    if (ec)
        m_why = "cannot copy the files back in: " + ec.message();
}

SmallTmpfs::~SmallTmpfs() {
    std::error_code ec;
    if (m_bMounted) {
        // What the folder holds now goes back below the mount, without the filler.
        fs::remove(m_folder / ".filler", ec);
        fs::remove_all(m_saved, ec);
        fs::create_directories(m_saved, ec);
        fs::copy(m_folder, m_saved, fs::copy_options::recursive, ec);
        ::umount2(m_folder.c_str(), MNT_DETACH);
        fs::remove_all(m_folder, ec);
        fs::create_directories(m_folder, ec);
        fs::copy(m_saved, m_folder, fs::copy_options::recursive, ec);
    }
    fs::remove_all(m_saved, ec);
}

bool SmallTmpfs::Fill() {
    // Files replaced before are still open for their deferred flush, and their room comes free
    // when it closes them: the disk is full only once that is done.
    detail::WaitForDeferredWork();
    std::ofstream filler(m_folder / ".filler", std::ios::binary);
    std::vector<char> block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
        filler.flush();
    filler.clear();
    // The last partial block, byte by byte.
    while (filler.put('x') && filler.flush()) {
    }
    std::ofstream probe(m_folder / ".probe", std::ios::binary);
    bool bFull = !(probe << "x" << std::flush);
    std::error_code ec;
    fs::remove(m_folder / ".probe", ec);
    return bFull;
}

bool SmallTmpfs::MakeReadOnly() {
    // A file written just before may still be open for its deferred flush, which keeps the
    // remount busy for a moment.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        if (errno != EBUSY || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace platform::testing
