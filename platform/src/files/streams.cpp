// The C runtime's streams on Windows paths, with Windows' text mode.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "file_errors.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/format.h"
#include "share_modes.h"

namespace platform {

namespace {

struct StreamMode {
    int openFlags = 0;
    bool read = false;
    bool write = false;
    bool text = true;
    bool truncate = false;
};

// Parses a mode as the Windows runtime does: "r", "w" or "a", then in any order "+", "b" or "t",
// "x" (with "w"), and the runtime's hints "c", "n", "N", "S", "R", which change nothing here.
// Anything else (an encoding "ccs=", say) is refused.
bool ParseMode(const wchar_t* mode, StreamMode* out) {
    if (!mode)
        return false;
    StreamMode m;
    int access = 0;
    switch (mode[0]) {
        case L'r':
            m.read = true;
            break;
        case L'w':
            m.write = true;
            m.truncate = true;
            access = O_CREAT;
            break;
        case L'a':
            m.write = true;
            access = O_CREAT | O_APPEND;
            break;
        default:
            return false;
    }
    bool plus = false, binary = false, textMode = false, exclusive = false;
    for (const wchar_t* p = mode + 1; *p; ++p) {
        switch (*p) {
            case L'+':
                if (plus)
                    return false;
                plus = true;
                break;
            case L'b':
                if (binary || textMode)
                    return false;
                binary = true;
                break;
            case L't':
                if (binary || textMode)
                    return false;
                textMode = true;
                break;
            case L'x':
                if (mode[0] != L'w' || exclusive)
                    return false;
                exclusive = true;
                break;
            case L'c':
            case L'n':
            case L'N':
            case L'S':
            case L'R':
                break;
            default:
                return false;
        }
    }
    if (plus)
        m.read = m.write = true;
    m.text = !binary;
    m.openFlags = access | (exclusive ? O_EXCL : 0) | (m.write ? O_RDWR : O_RDONLY);
    *out = m;
    return true;
}

// A text-mode stream's cookie. The functions below translate between the stream's "\n" and the
// file's "\r\n".
struct TextFile {
    int fd;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t TextWrite(void* cookie, const char* data, std::size_t size) {
    auto* file = static_cast<TextFile*>(cookie);
    std::string translated;
    translated.reserve(size + size / 8);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            translated.push_back('\r');
        translated.push_back(data[i]);
    }
    // One write per buffer keeps a short line whole when several processes append to one log.
    if (!WriteAll(file->fd, translated.data(), translated.size()))
        return 0;
    return static_cast<ssize_t>(size);
}

ssize_t TextRead(void* cookie, char* data, std::size_t size) {
    auto* file = static_cast<TextFile*>(cookie);
    std::vector<char> raw(std::min<std::size_t>(size, 65536));
    ssize_t n;
    do {
        n = ::read(file->fd, raw.data(), raw.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n;
    std::size_t count = static_cast<std::size_t>(n);
    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = raw[i];
        if (c == '\r' && i + 1 < count && raw[i + 1] == '\n') {
            data[out++] = '\n';
            ++i;
            continue;
        }
        if (c == '\r' && i + 1 == count) {
            // A "\r" that ends the chunk: the next byte of the file decides, and goes back
            // unless it completes the line end.
            char next = 0;
            ssize_t got = ::read(file->fd, &next, 1);
            if (got == 1 && next == '\n') {
                data[out++] = '\n';
                continue;
            }
            if (got == 1)
                ::lseek(file->fd, -1, SEEK_CUR);
        }
        data[out++] = c;
    }
    return static_cast<ssize_t>(out);
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<TextFile*>(cookie);
    off64_t result = ::lseek64(file->fd, *offset, whence);
    if (result < 0)
        return -1;
    *offset = result;
    return 0;
}

int TextClose(void* cookie) {
    auto* file = static_cast<TextFile*>(cookie);
    int result = ::close(file->fd);
    delete file;
    return result;
}

std::FILE* FailStream(int errnoValue, DWORD error) {
    SetLastError(error);
    errno = errnoValue;
    return nullptr;
}

}  // namespace

std::FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    StreamMode m;
    if (!path || !ParseMode(mode, &m))
        return FailStream(EINVAL, ERROR_INVALID_PARAMETER);
    auto host = detail::HostPathOf(path);
    if (!host) {
        errno = ENOENT;
        return nullptr;
    }
    // The contents go only after the share check, so a refused open leaves the file as it was.
    int fd = ::open(host->c_str(), m.openFlags | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        int openError = errno;
        if (openError == EEXIST)
            return FailStream(EEXIST, ERROR_FILE_EXISTS);
        // An open that creates the file fails so only for a folder on the way: a debug log
        // whose folder is missing costs no look at the folder for every line.
        if (openError == ENOENT && (m.openFlags & O_CREAT))
            return FailStream(ENOENT, ERROR_PATH_NOT_FOUND);
        return FailStream(openError, detail::FileErrorFromErrno(openError, *host));
    }
    struct stat st {};
    // Neither a folder nor a read-only file (for any account, the superuser too) opens here.
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || (m.write && !(st.st_mode & S_IWUSR)))) {
        ::close(fd);
        return FailStream(EACCES, ERROR_ACCESS_DENIED);
    }
    detail::ShareAccess access{m.read, m.write, false};
    if (DWORD shareError = detail::ClaimShareMode(fd, access, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        ::close(fd);
        return FailStream(EACCES, shareError);
    }
    if (m.truncate && ::ftruncate(fd, 0) != 0) {
        int truncateError = errno;
        ::close(fd);
        return FailStream(truncateError, detail::FileErrorFromErrno(truncateError, *host));
    }
    const char* streamMode = m.read && m.write ? "r+" : m.write ? "w" : "r";
    std::FILE* stream = nullptr;
    if (m.text) {
        auto* cookie = new TextFile{fd};
        stream = ::fopencookie(cookie, streamMode, {TextRead, TextWrite, TextSeek, TextClose});
        if (!stream)
            delete cookie;
    } else {
        stream = ::fdopen(fd, streamMode);
    }
    if (!stream) {
        ::close(fd);
        return FailStream(ENOMEM, ERROR_NOT_ENOUGH_MEMORY);
    }
    SetLastError(ERROR_SUCCESS);
    return stream;
}

std::FILE* fopen(const char* path, const char* mode) {
    if (!path || !mode)
        return FailStream(EINVAL, ERROR_INVALID_PARAMETER);
    return _wfopen(AnsiToWide(path).c_str(), AnsiToWide(mode).c_str());
}

int fwprintf(std::FILE* stream, const wchar_t* format, ...) {
    if (!stream || !format) {
        errno = EINVAL;
        return -1;
    }
    va_list args;
    va_start(args, format);
    std::wstring text = VFormatToString(format, args);
    va_end(args);
    std::string bytes = WideToAnsi(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return -1;
    return static_cast<int>(text.size());
}

int fputws(const wchar_t* text, std::FILE* stream) {
    if (!text || !stream) {
        errno = EINVAL;
        return WEOF;
    }
    std::string bytes = WideToAnsi(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return WEOF;
    return 0;
}

}  // namespace platform
