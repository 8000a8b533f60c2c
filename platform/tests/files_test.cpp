#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "devices.h"
#include "file_test_util.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(FilesTest, unit);
// Labelled apart because this test forks a child process.
PAVREL_TEST_LABELS(FilesTest, ShareModesHoldAcrossProcesses, process);

namespace platform {
namespace {

using testing::Listing;
using testing::ReadBytes;
using testing::WriteBytes;

class FilesTest : public ::testing::Test {
  protected:
    // Defaults to OPEN_EXISTING, with no security attributes and no template; every caller chooses
    // the share mode.
    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
        return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    testing::TempMachine m_machine;
};

TEST_F(FilesTest, CreationDispositionsActAsOnWindows) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        const char* contents;  // afterwards; null: no file
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    // The host folder is made as "data", so C:\DATA\file.bin finds it only because folder names
    // match without regard to case.
    auto host = m_machine.Drive("data/file.bin");
    std::filesystem::create_directories(host.parent_path());
    for (const auto& c : cases) {
        std::string what = "disposition " + std::to_string(c.disposition) +
                           (c.exists ? " on a file" : " without a file");
        // Each case starts either with no file or with the three bytes "old".
        std::filesystem::remove(host);
        if (c.exists)
            WriteBytes(host, "old");
        // A nonzero value set first shows that a successful open also writes the last error, as
        // ERROR_SUCCESS or ERROR_ALREADY_EXISTS.
        SetLastError(12345);
        HANDLE h = Open(L"C:\\DATA\\file.bin", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << what;
        EXPECT_EQ(GetLastError(), c.error) << what;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // The file exists afterwards unless the open neither found nor made one; CREATE_ALWAYS and
        // TRUNCATE_EXISTING leave it empty.
        EXPECT_EQ(std::filesystem::exists(host), c.contents != nullptr) << what;
        if (c.contents) {
            EXPECT_EQ(ReadBytes(host), c.contents) << what;
        }
    }
}

TEST_F(FilesTest, AMissingFolderIsAMissingPath) {
    // Even CREATE_NEW and OPEN_ALWAYS, which would make the file, fail with a missing-path error
    // rather than a missing-file one when the folder is absent.
    for (DWORD disposition : {CREATE_NEW, OPEN_EXISTING, OPEN_ALWAYS}) {
        EXPECT_EQ(Open(L"C:\\missing\\file.txt", GENERIC_WRITE, 0, disposition),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
    // No folder was made along the way.
    EXPECT_FALSE(std::filesystem::exists(m_machine.Drive("missing")));
}

TEST_F(FilesTest, ReadsWritesAndMovesTheFilePointer) {
    HANDLE h = Open(L"C:\\file.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);

    // 11 bytes, 5 back from the end: position 6, where "world" begins.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    // Asks for 16 bytes and gets the 5 that are left.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));  // the end is no failure
    EXPECT_EQ(done, 0u);

    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    // FILE_CURRENT adds 2 to the position 0 set just before.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), 2u);
    // A high part of 1 with a low part of 0 is 4 GiB; the low part 0 comes back and the high part
    // stays 1.
    LONG farHigh = 1;
    EXPECT_EQ(SetFilePointer(h, 0, &farHigh, FILE_BEGIN), 0u);  // 4 GiB: past the end is allowed
    EXPECT_EQ(farHigh, 1);
    // A target before the start fails with ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));

    // Once closed, the handle is refused by every call.
    EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, AHandleCanDoOnlyWhatItsAccessAllows) {
    WriteBytes(m_machine.Drive("file.txt"), "abc");
    char buffer[4];
    DWORD done = 0;
    // Every handle here shares reading and writing, so all three can be open at once.
    HANDLE reader = Open(L"C:\\file.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE writer = Open(L"C:\\file.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The writer starts at offset 0, turning "abc" into "xbc".
    EXPECT_TRUE(WriteFile(writer, "x", 1, &done, nullptr));
    HANDLE appender = Open(L"C:\\file.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // FILE_APPEND_DATA writes at the end, giving "xbcz".
    EXPECT_TRUE(WriteFile(appender, "z", 1, &done, nullptr));
    for (HANDLE h : {reader, writer, appender})
        CloseHandle(h);
    EXPECT_EQ(ReadBytes(m_machine.Drive("file.txt")), "xbcz");

    std::filesystem::create_directories(m_machine.Drive("folder"));
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; without it the open is refused as
    // access denied.
    EXPECT_EQ(Open(L"C:\\folder", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE folder = CreateFileW(L"C:\\folder", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(folder, INVALID_HANDLE_VALUE);
    CloseHandle(folder);
}

TEST_F(FilesTest, AReadOnlyFileOpensForReadingOnly) {
    WriteBytes(m_machine.Drive("readonly.txt"), "keep");
    ::chmod(m_machine.Drive("readonly.txt").c_str(), 0444);
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
        // CREATE_ALWAYS, which would replace the file, is refused as well.
        EXPECT_EQ(Open(L"C:\\readonly.txt", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The runtime's stream open keeps the same rule.
    EXPECT_EQ(_wfopen(L"C:\\readonly.txt", L"w"), nullptr);
    HANDLE reader = Open(L"C:\\readonly.txt", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(ReadBytes(m_machine.Drive("readonly.txt")), "keep");

    HANDLE made = CreateFileW(L"C:\\made.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_READONLY, nullptr);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(made, "x", 1, &done, nullptr));  // the new handle may still write
    CloseHandle(made);
    // After the handle closes, the file carries exactly the read-only attribute it was created
    // with.
    EXPECT_EQ(GetFileAttributesW(L"C:\\made.txt"), FILE_ATTRIBUTE_READONLY);
}

TEST_F(FilesTest, ShareModesDecideWhetherASecondOpenSucceeds) {
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ,
                    SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    } cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SR | SW, false},  // the first does not share writing
        {R, 0, R, SR | SW, false},
        {W, SR, R, SR, false},  // the second refuses to share the first one's writing
        {W, SR, R, SR | SW, true},
        {R | W, SR | SW, R | W, SR | SW, true},
        {R, 0, FILE_READ_ATTRIBUTES, 0, true},  // attributes only take no part
        {FILE_READ_ATTRIBUTES, 0, R | W, 0, true},
    };
    WriteBytes(m_machine.Drive("shared.txt"), "x");
    for (const auto& c : cases) {
        // A second open succeeds only if each handle's share mode covers the other's read and
        // write access, and FILE_READ_ATTRIBUTES counts as neither. For example, {W, SR} then {R,
        // SR} fails because the second does not share writing while the first writes.
        HANDLE first = Open(L"C:\\shared.txt", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(L"C:\\shared.txt", c.secondAccess, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens)
            << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
            << c.secondShare;
        if (second == INVALID_HANDLE_VALUE) {
            // A refusal for sharing always carries this one error code.
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(second);
        }
        // Closing the first handle too keeps one case from blocking the next.
        CloseHandle(first);
    }
}

TEST_F(FilesTest, ShareModesHoldAcrossProcesses) {
    WriteBytes(m_machine.Drive("shared.txt"), "x");
    // Held for reading with no sharing at all.
    HANDLE mine = Open(L"C:\\shared.txt", GENERIC_READ, 0);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    // Runs one open in a forked child and returns its last error as the exit status, 0 on success
    // and -1 if the child did not exit normally. Only the low eight bits of the code survive the
    // exit status.
    auto childResult = [] {
        pid_t pid = ::fork();
        if (pid == 0) {
            HANDLE theirs = CreateFileW(L"C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
            ::_exit(theirs == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The parent's handle blocks an open made in another process.
    EXPECT_EQ(childResult(), static_cast<int>(ERROR_SHARING_VIOLATION));
    CloseHandle(mine);
    // Once the parent's handle is closed, the same open in a new child succeeds.
    EXPECT_EQ(childResult(), 0);
}

TEST_F(FilesTest, DeleteWaitsForHoldersThatShareDelete) {
    WriteBytes(m_machine.Drive("held.txt"), "x");
    HANDLE h = Open(L"C:\\held.txt", GENERIC_READ, FILE_SHARE_READ);
    // A holder that did not share delete blocks the delete.
    EXPECT_FALSE(DeleteFileW(L"C:\\held.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(h);
    h = Open(L"C:\\held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    // With FILE_SHARE_DELETE the delete succeeds while the handle is still open; the host file is
    // checked only after the handle closes.
    EXPECT_TRUE(DeleteFileW(L"C:\\held.txt"));
    CloseHandle(h);
    EXPECT_FALSE(std::filesystem::exists(m_machine.Drive("held.txt")));
}

TEST_F(FilesTest, DeleteFileRefusesFoldersAndReadOnlyFiles) {
    std::filesystem::create_directories(m_machine.Drive("folder"));
    WriteBytes(m_machine.Drive("readonly.txt"), "x");
    ::chmod(m_machine.Drive("readonly.txt").c_str(), 0444);
    // clang-format off
    struct Case {
        const wchar_t* path;
        DWORD error;
    } cases[] = {
        {L"C:\\nothing.txt", ERROR_FILE_NOT_FOUND},
        {L"C:\\no\\nothing.txt", ERROR_PATH_NOT_FOUND},
        {L"C:\\folder", ERROR_ACCESS_DENIED},
        {L"C:\\readonly.txt", ERROR_ACCESS_DENIED},
        {L"D:\\file.txt", ERROR_PATH_NOT_FOUND},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A missing file, a folder missing on the way, a folder, a read-only file and a drive
        // other than C: each fail with the case's own error.
        EXPECT_FALSE(DeleteFileW(c.path));
        EXPECT_EQ(GetLastError(), c.error);
    }
    WriteBytes(m_machine.Drive("Folder/File.txt"), "x");
    // Names that differ only in case still reach the file.
    EXPECT_TRUE(DeleteFileW(L"c:\\FOLDER\\file.TXT"));
    EXPECT_FALSE(std::filesystem::exists(m_machine.Drive("Folder/File.txt")));
}

TEST_F(FilesTest, DevicePathsReachRegisteredDevicesOnly) {
    // A name of its own: the layer's driver "pavlibebl" is registered from the start.
    auto before = Listing(m_machine.Get().DriveRoot());
    EXPECT_EQ(Open(L"\\\\.\\testdevice", GENERIC_READ, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The smallest kernel object a device callback can hand back.
    struct Device : detail::KernelObject {
        detail::ObjectKind Kind() const override { return detail::ObjectKind::Other; }
    };
    detail::DeviceOpenRequest seen;
    // The open callback records the request and refuses any nonzero share mode with
    // ERROR_ACCESS_DENIED, which shows that its error reaches the caller.
    detail::RegisterDevice(L"TestDevice",
                           [&](const detail::DeviceOpenRequest& request,
                               DWORD* error) -> std::shared_ptr<detail::KernelObject> {
                               seen = request;
                               if (request.shareMode != 0) {
                                   *error = ERROR_ACCESS_DENIED;
                                   return nullptr;
                               }
                               return std::make_shared<Device>();
                           });
    HANDLE device = Open(L"\\\\.\\testdevice", GENERIC_READ, 0);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(seen.desiredAccess, GENERIC_READ);
    EXPECT_EQ(seen.creationDisposition, OPEN_EXISTING);
    char byte;
    DWORD done;
    EXPECT_FALSE(ReadFile(device, &byte, 1, &done, nullptr));  // a device is not a file
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(device));
    // Slashes and upper case still reach the device: the error is the callback's
    // ERROR_ACCESS_DENIED for FILE_SHARE_READ, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(Open(L"//./TESTDEVICE", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The name registered as TestDevice is removed in lower case; after that the path is unknown
    // again.
    detail::UnregisterDevice(L"testdevice");
    EXPECT_EQ(Open(L"\\\\.\\testdevice", GENERIC_READ, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The unchanged drive listing shows that registering and opening the device created no files.
    EXPECT_EQ(Listing(m_machine.Get().DriveRoot()), before);
}

TEST_F(FilesTest, FoldersAreCreatedAndRemovedWithWindowsErrors) {
    EXPECT_TRUE(CreateDirectoryW(L"C:\\one", nullptr));
    // The folder already exists, matched without regard to case.
    EXPECT_FALSE(CreateDirectoryW(L"C:\\ONE", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only one level is made at a time, so a missing parent fails.
    EXPECT_FALSE(CreateDirectoryW(L"C:\\two\\three", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    WriteBytes(m_machine.Drive("one/file.txt"), "x");
    struct Case {
        const wchar_t* path;
        DWORD error;
    } cases[] = {
        {L"C:\\one", ERROR_DIR_NOT_EMPTY},
        {L"C:\\one\\file.txt", ERROR_DIRECTORY},
        {L"C:\\nothing", ERROR_FILE_NOT_FOUND},
        {L"C:\\", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        // A folder holding a file, a file, a missing name and the root each refuse removal with
        // their own error.
        EXPECT_FALSE(RemoveDirectoryW(c.path));
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    std::filesystem::remove(m_machine.Drive("one/file.txt"));
    // Once emptied, the folder is removed under a third spelling of its name.
    EXPECT_TRUE(RemoveDirectoryW(L"C:\\One"));
    // The drive root itself survives.
    EXPECT_TRUE(std::filesystem::exists(m_machine.Get().DriveRoot()));
}

TEST_F(FilesTest, ShellCreatesEveryMissingFolder) {
    // Users\Anna exist on the host with these capitals; the deep path below names them in lower
    // case.
    std::filesystem::create_directories(m_machine.Drive("Users/Anna"));
    WriteBytes(m_machine.Drive("file.txt"), "x");
    const wchar_t* deep = L"C:\\users\\anna\\AppData\\Local\\Tavrin\\Pavlib\\Cfg";
    struct Case {
        const wchar_t* path;
        int result;
    } cases[] = {
        {deep, ERROR_SUCCESS},
        {deep, ERROR_ALREADY_EXISTS},
        {L"C:\\file.txt", ERROR_FILE_EXISTS},
        {L"C:\\file.txt\\below", ERROR_PATH_NOT_FOUND},
        {L"relative\\path", ERROR_BAD_PATHNAME},
        {L"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
    };
    // A second call for the same path reports ERROR_ALREADY_EXISTS, a file in the way gives
    // ERROR_PATH_NOT_FOUND, and only full drive paths are accepted, so relative and UNC paths fail
    // with ERROR_BAD_PATHNAME.
    for (const auto& c : cases) {
        SetLastError(12345);
        // This call returns its error code, and it sets the last error to the same value, success
        // included.
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path, nullptr), c.result);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result));
    }
    // The existing folders were found without regard to case, not made a second time.
    EXPECT_TRUE(std::filesystem::is_directory(
        m_machine.Drive("Users/Anna/AppData/Local/Tavrin/Pavlib/Cfg")));
    EXPECT_FALSE(std::filesystem::exists(m_machine.Drive("users")));
}

TEST_F(FilesTest, AttributesTellFoldersFilesAndMissingNames) {
    std::filesystem::create_directories(m_machine.Drive("folder"));
    WriteBytes(m_machine.Drive("file.txt"), "x");
    WriteBytes(m_machine.Drive("readonly.txt"), "x");
    ::chmod(m_machine.Drive("readonly.txt").c_str(), 0444);
    struct Case {
        const wchar_t* path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {L"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"c:/FOLDER/", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"C:\\File.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {L"C:\\readonly.txt", FILE_ATTRIBUTE_READONLY, 0},
        {L"C:\\nothing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {L"C:\\no\\nothing.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {L"\\\\.\\pavlibebl", INVALID_FILE_ATTRIBUTES, ERROR_BAD_PATHNAME},
    };
    // A lower-case drive letter, forward slashes and a trailing slash still find the folder, while
    // a device path has no attributes and is a bad path name.
    for (const auto& c : cases) {
        // Cleared before each call, so a success must leave it at 0 and a failure must set it.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
        EXPECT_EQ(GetLastError(), c.error);
        // PathFileExistsW agrees with the attribute lookup in every case, and a null path does not
        // exist.
        EXPECT_EQ(PathFileExistsW(c.path), c.attributes != INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_FALSE(PathFileExistsW(nullptr));
}

TEST_F(FilesTest, LogStreamsAppendWideLinesAsAnsiTextWithWindowsLineEnds) {
    const wchar_t* log = L"C:/temp1234567890/pavlib.log";
    // Without its folder the log is not opened, and nothing is created.
    for (const wchar_t* mode : {L"a", L"w", L"r"}) {
        SCOPED_TRACE(mode);
        SetLastError(12345);
        EXPECT_EQ(_wfopen(log, mode), nullptr);
        // One failed call sets both errno to ENOENT and the Windows last error to
        // ERROR_PATH_NOT_FOUND.
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
    EXPECT_FALSE(std::filesystem::exists(m_machine.Drive("temp1234567890")));

    std::filesystem::create_directories(m_machine.Drive("temp1234567890"));
    // Opened twice in append mode, so the second line follows the first.
    for (int i = 0; i < 2; ++i) {
        std::FILE* f = _wfopen(log, L"a");
        ASSERT_NE(f, nullptr);
        // The format "%s" takes the wide text as a plain argument, so its "%d" is printed as is.
        // The 11 returned counts wide characters, while the file receives 12 bytes because the
        // line end becomes "\r\n".
        EXPECT_EQ(platform::fwprintf(f, L"%s", L"line \u20ac\u03a9 %d\n"), 11);
        std::fclose(f);
    }
    // A narrow path with backslashes reaches the same folder; fputws reports success as a
    // non-negative value.
    std::FILE* f = platform::fopen("C:\\temp1234567890\\mirelpm.log", "a");
    ASSERT_NE(f, nullptr);
    EXPECT_GE(platform::fputws(L"narrow path\n", f), 0);
    std::fclose(f);
    // The expected bytes show the euro sign written as the single byte 0x80 and the omega as '?'.
    EXPECT_EQ(ReadBytes(m_machine.Drive("temp1234567890/pavlib.log")),
              "line \x80? %d\r\nline \x80? %d\r\n");
    EXPECT_EQ(ReadBytes(m_machine.Drive("temp1234567890/mirelpm.log")), "narrow path\r\n");
}

TEST_F(FilesTest, TextModeTranslatesLineEndsAndBinaryModeDoesNot) {
    std::FILE* f = _wfopen(L"C:\\binary.dat", L"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a\nb\r\n", f);
    std::fclose(f);
    // Binary mode keeps "\n" and "\r\n" exactly as written.
    EXPECT_EQ(ReadBytes(m_machine.Drive("binary.dat")), "a\nb\r\n");

    // Line ends at every offset of the runtime's buffers, and a lone "\r" that stays.
    std::string raw, expected;
    for (int i = 0; i < 5000; ++i) {
        // Line lengths cycle from 0 to 6 x's before each "\r\n", so over 5000 lines the pairs fall
        // at every offset, including ones split across the 1000-byte reads below.
        raw += std::string(static_cast<std::size_t>(i % 7), 'x') + "\r\n";
        expected += std::string(static_cast<std::size_t>(i % 7), 'x') + "\n";
    }
    // A "\r" not followed by "\n" is kept as is.
    raw += "tail\rend";
    expected += "tail\rend";
    WriteBytes(m_machine.Drive("text.txt"), raw);
    f = _wfopen(L"C:\\text.txt", L"rt");
    ASSERT_NE(f, nullptr);
    std::string read;
    char buffer[1000];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
        read.append(buffer, n);
    std::fclose(f);
    EXPECT_EQ(read, expected);

    // "w+" truncates the file, and text mode writes each "\n" as "\r\n".
    f = _wfopen(L"C:\\text.txt", L"w+");
    ASSERT_NE(f, nullptr);
    std::fputs("one\ntwo\n", f);
    std::fclose(f);
    EXPECT_EQ(ReadBytes(m_machine.Drive("text.txt")), "one\r\ntwo\r\n");
}

TEST_F(FilesTest, StreamsRefuseBadModesAndExistingFilesForX) {
    WriteBytes(m_machine.Drive("exists.txt"), "keep");
    // An empty mode, an unknown letter, "rw", an encoding suffix, both "b" and "t", and "x" with
    // "a" are each refused with EINVAL.
    for (const wchar_t* mode : {L"", L"q", L"rw", L"a, ccs=UTF-8", L"rbt", L"ax"}) {
        errno = 0;
        EXPECT_EQ(_wfopen(L"C:\\exists.txt", mode), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    // "x" with "w" fails here only because the file exists, and the file is left untouched.
    EXPECT_EQ(_wfopen(L"C:\\exists.txt", L"wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadBytes(m_machine.Drive("exists.txt")), "keep");
    // A stream shares reading and writing but not delete, and counts as a holder.
    std::FILE* f = _wfopen(L"C:\\exists.txt", L"a");
    ASSERT_NE(f, nullptr);
    // The stream holds write access and the new open shares only reading, so it is refused.
    EXPECT_EQ(Open(L"C:\\exists.txt", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(L"C:\\exists.txt"));
    std::fclose(f);
    // Once the stream is closed, nothing holds the file and the delete succeeds.
    EXPECT_TRUE(DeleteFileW(L"C:\\exists.txt"));
}

}  // namespace
}  // namespace platform
