// Files and folders on the machine's C: drive with Windows' file functions, and the C runtime's
// streams on Windows paths.
//
// Paths are Windows paths, mapped onto the drive as paths.h describes. A device path "\\.\name"
// reaches the device of that name (the kernel driver registers one); with no such device it fails
// with ERROR_FILE_NOT_FOUND and never touches the drive.
//
// Share modes work as on Windows between all handles and streams of a file, in every process: an
// open that asks for access another holder does not share, or refuses to share access another
// holder has, fails with ERROR_SHARING_VIOLATION; DeleteFileW fails the same way while a holder
// does not share delete. A handle opened for attributes only takes no part.
//
// The read-only attribute is the file's lack of the owner's write permission.
#pragma once

#include <cstdio>

#include "platform/base.h"
#include "platform/handles.h"
#include "platform/security.h"

namespace platform {

struct HWND__;
using HWND = HWND__*;

// Asynchronous I/O is not offered; every OVERLAPPED argument must be null.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Rights of files.
constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
constexpr ACCESS_MASK FILE_READ_EA = 0x0008;
constexpr ACCESS_MASK FILE_WRITE_EA = 0x0010;
constexpr ACCESS_MASK FILE_EXECUTE = 0x0020;
constexpr ACCESS_MASK FILE_READ_ATTRIBUTES = 0x0080;
constexpr ACCESS_MASK FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr ACCESS_MASK FILE_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x01FF;
constexpr ACCESS_MASK FILE_GENERIC_READ =
    STANDARD_RIGHTS_READ | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE;
constexpr ACCESS_MASK FILE_GENERIC_WRITE = STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA |
                                           FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA |
                                           FILE_APPEND_DATA | SYNCHRONIZE;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x0004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x0020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x0100;
// Needed to open a folder with CreateFileW.
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIRECTORY = 267;

// --- handles -------------------------------------------------------------------------------------

// Opens or creates a file; the handle is closed with CloseHandle. Dispositions as on Windows:
// CREATE_NEW fails with ERROR_FILE_EXISTS on an existing file; CREATE_ALWAYS and OPEN_ALWAYS
// succeed on one and set the last error to ERROR_ALREADY_EXISTS (0 when they created it);
// OPEN_EXISTING and TRUNCATE_EXISTING fail with ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when
// a folder is missing. A folder opens only with FILE_FLAG_BACKUP_SEMANTICS (ERROR_ACCESS_DENIED
// otherwise). FILE_ATTRIBUTE_READONLY makes a new file read-only; other flags and attributes, the
// security record and the template are accepted and ignored.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Synchronous reads and writes at the handle's file pointer. A read at the end of the file
// succeeds with 0 bytes. A handle without read (write) access fails with ERROR_ACCESS_DENIED.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

// The low 32 bits of the size (the high ones in *sizeHigh when given); INVALID_FILE_SIZE with the
// error on failure (the last error is NO_ERROR when that is the true low part).
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);

// Moves the file pointer; the distance is 64-bit when distanceHigh is given (which receives the
// new high part). ERROR_NEGATIVE_SEEK before the start of the file.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);

BOOL FlushFileBuffers(HANDLE file);

// --- names ---------------------------------------------------------------------------------------

// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing, ERROR_ACCESS_DENIED for a folder or a
// read-only file.
BOOL DeleteFileW(LPCWSTR fileName);

// ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when the parent is missing.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);

// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for the drive's root.
BOOL RemoveDirectoryW(LPCWSTR pathName);

// Creates a folder and every missing folder above it. Returns (and sets as the last error)
// ERROR_SUCCESS, ERROR_ALREADY_EXISTS when the folder exists, ERROR_FILE_EXISTS when a file has
// its name, ERROR_PATH_NOT_FOUND when a file stands in the way above it, ERROR_BAD_PATHNAME for a
// relative path, or the error of the failing step.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security);

// FILE_ATTRIBUTE_DIRECTORY for a folder; FILE_ATTRIBUTE_READONLY for a read-only file;
// FILE_ATTRIBUTE_NORMAL for a file with no other attribute; INVALID_FILE_ATTRIBUTES with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when missing.
DWORD GetFileAttributesW(LPCWSTR fileName);

// Whether a file or folder of that name exists.
BOOL PathFileExistsW(LPCWSTR path);

// --- C streams -----------------------------------------------------------------------------------

// The C runtime's fopen on a Windows path (the narrow form takes it in the ANSI code page). Modes
// "r", "w", "a", each with "+", and "b" (binary) or "t" (text, the default); "x" makes "w" fail on
// an existing file. In text mode a written "\n" is stored as "\r\n" and a read "\r\n" comes back
// as "\n"; binary mode stores bytes as they are. A stream shares read and write with others, not
// delete. A missing folder, a bad path or a bad mode gives null with errno and the last error set;
// nothing is created then. Close the stream with std::fclose.
std::FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
std::FILE* fopen(const char* path, const char* mode);

// Wide output to a narrow stream: the text (formatted with Windows' meaning of "%s", format.h) is
// stored as characters of the ANSI code page, those it lacks as "?". fwprintf returns the number
// of wide characters written or a negative value on failure; fputws a non-negative value or WEOF.
int fwprintf(std::FILE* stream, const wchar_t* format, ...);
int fputws(const wchar_t* text, std::FILE* stream);

}  // namespace platform
