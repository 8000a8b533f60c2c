/*
 * Implements the Windows private-profile (INI) calls over host files. Reads go through Load, which
 * prefers the text this thread's open write group has gathered, then the file's parsed text, and
 * otherwise falls back to a shared empty text. Results are copied into the caller's buffer with
 * Windows' truncation and double-NUL rules. Writes are either noted in the thread's group or
 * applied at once under the file's writers' lock: read, edit a copy, serialize, replace, then keep
 * the new text for later reads. ProfileWriteGroup opens a group when built and closes it once, in
 * Commit or in its destructor.
 */
#include "platform/profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "host_file.h"
#include "platform/paths.h"
#include "profile_cache.h"
#include "profile_group.h"
#include "profile_store.h"
#include "profile_text.h"

namespace platform {

namespace {

// Lets a failing call set the thread's last error and return FALSE in one statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The file's text; an empty text (and ERROR_FILE_NOT_FOUND or the reason) when it cannot be read.
std::shared_ptr<const detail::ProfileText> Load(LPCWSTR fileName, bool* found,
                                                DWORD* why = nullptr) {
    DWORD error = ERROR_FILE_NOT_FOUND;
    std::shared_ptr<const detail::ProfileText> text;
    // Inside a group the file on disk still holds the old text until the group ends, so the
    // thread's gathered edits must be read first.
    if (fileName && detail::Gathering()) {
        if (auto host = ToHostPath(fileName)) {
            if (auto gathered = detail::GatheredText(*host)) {
                *found = true;
                return gathered;
            }
        }
    }
    if (fileName) {
        if (auto file = detail::LookUpHostFile(fileName, &error)) {
            text = detail::ReadProfileText(file->path, &error,
                                           file->status ? &*file->status : nullptr);
        }
    }
    *found = text != nullptr;
    if (why)
        *why = text ? ERROR_FILE_NOT_FOUND : error;
    if (!text) {
        SetLastError(error);
        // Never destroyed: static destructors may still read profiles.
        static const auto* empty =
            new std::shared_ptr<const detail::ProfileText>(std::make_shared<detail::ProfileText>());
        return *empty;
    }
    return text;
}

DWORD CopyValue(std::wstring_view value, LPWSTR buffer, DWORD size) {
    // Callers pass a size of at least 1, so size - 1 leaves room for the NUL; for example, "hello"
    // with size 4 copies "hel" and returns 3.
    std::size_t count = std::min<std::size_t>(value.size(), size - 1);
    std::wmemcpy(buffer, value.data(), count);
    buffer[count] = L'\0';
    return static_cast<DWORD>(count);
}

// Names as Windows lists them: each with its NUL, then one more NUL.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
    std::wstring flat;
    for (const auto& name : names) {
        flat += name;
        flat.push_back(L'\0');
    }
    // Fewer than two characters cannot hold the closing double NUL, so a size of 1 gets a single
    // NUL and returns 0.
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    // For example, names "a" and "bc" flatten to "a\0bc\0", which is 5 characters; with size 6
    // this fits, gains its final NUL and returns 5.
    if (flat.size() + 1 <= size) {
        std::wmemcpy(buffer, flat.data(), flat.size());
        buffer[flat.size()] = L'\0';
        // An empty list still needs two NULs, and size is at least 2 here.
        if (flat.empty())
            buffer[1] = L'\0';
        return static_cast<DWORD>(flat.size());
    }
    // A list that does not fit is cut to size - 2 characters and ends with two NULs; for example,
    // size 4 gives "a\0\0\0" and returns 2.
    std::wmemcpy(buffer, flat.data(), size - 2);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

// A line break would split a section, key or value into extra lines of the file.
bool HasLineBreak(LPCWSTR text) {
    return text && std::wcspbrk(text, L"\r\n") != nullptr;
}

std::optional<unsigned> DigitValue(wchar_t c, unsigned base) {
    unsigned value = 0;
    if (c >= L'0' && c <= L'9') {
        value = static_cast<unsigned>(c - L'0');
    } else if (c >= L'a' && c <= L'f') {
        value = static_cast<unsigned>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'F') {
        value = static_cast<unsigned>(c - L'A' + 10);
    } else {
        return std::nullopt;
    }
    // Letters at or above the base end the number, so in decimal "12a" reads as 12.
    if (value >= base)
        return std::nullopt;
    return value;
}

// Windows' reading of a profile integer; the arithmetic wraps at 32 bits as Windows' does.
UINT ParseProfileInt(std::wstring_view text, INT defaultValue) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) {
        negative = text[i] == L'-';
        ++i;
    }
    unsigned base = 10;
    // The hex prefix counts only when a hex digit follows it; "0x" or "0xg" read as decimal 0,
    // with the 'x' ending the digits.
    if (i + 2 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
        DigitValue(text[i + 2], 16)) {
        base = 16;
        i += 2;
    }
    bool digits = false;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        auto digit = DigitValue(text[i], base);
        if (!digit)
            break;
        // The value wraps modulo 2^32, so "4294967297" reads as 1.
        value = value * base + *digit;
        digits = true;
    }
    // Text with no digits, such as "abc" or "-", gives the default.
    if (!digits)
        return static_cast<UINT>(defaultValue);
    // Negation wraps as well, so "-1" gives 0xFFFFFFFF.
    return negative ? 0U - value : value;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue,
                               LPWSTR returnedString, DWORD size, LPCWSTR fileName) {
    if (!returnedString || size == 0)
        return 0;
    bool found = false;
    DWORD missing = ERROR_FILE_NOT_FOUND;
    auto text = Load(fileName, &found, &missing);
    // A null section lists all section names; an unreadable file lists none.
    if (!appName)
        return CopyList(text->SectionNames(), returnedString, size);
    if (!keyName) {
        auto keys = text->KeyNames(appName);
        if (!keys)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyList(keys ? *keys : std::vector<std::wstring>{}, returnedString, size);
    }
    if (auto value = text->Value(appName, keyName)) {
        SetLastError(ERROR_SUCCESS);
        return CopyValue(*value, returnedString, size);
    }
    // A file that could not be read (too large, say) is told as such, a missing value as missing.
    SetLastError(missing);
    std::wstring_view fallback = defaultValue ? defaultValue : L"";
    // Trailing spaces of the default are dropped, so "abc  " returns "abc".
    while (!fallback.empty() && fallback.back() == L' ')
        fallback.remove_suffix(1);
    return CopyValue(fallback, returnedString, size);
}

UINT GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName) {
    // Unlike the string call, a null section or key lists nothing and only yields the default.
    if (!appName || !keyName)
        return static_cast<UINT>(defaultValue);
    bool found = false;
    auto value = Load(fileName, &found)->Value(appName, keyName);
    if (!value)
        return static_cast<UINT>(defaultValue);
    return ParseProfileInt(*value, defaultValue);
}

BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName) {
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!appName) {
        // Windows flushes its cache here; files are written at once, so there is nothing to do.
        if (!keyName && !value)
            return TRUE;
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (HasLineBreak(appName) || HasLineBreak(keyName) || HasLineBreak(value)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD error = ERROR_SUCCESS;
    auto host = ToHostPath(fileName, &error);
    if (!host)
        return Fail(error);
    detail::ProfileEdit edit;
    // A null key deletes the section, a null value deletes the key, and otherwise the value is
    // set.
    edit.kind = !keyName ? detail::ProfileEdit::Kind::DeleteSection
                : !value ? detail::ProfileEdit::Kind::DeleteKey
                         : detail::ProfileEdit::Kind::Set;
    edit.section = appName;
    edit.key = keyName ? keyName : L"";
    edit.value = value ? value : L"";
    // Inside a group the edit is only noted; the file is replaced when the group ends.
    if (detail::Gathering()) {
        error = detail::Gather(*host, std::move(edit));
        return error == ERROR_SUCCESS ? TRUE : Fail(error);
    }
    // The lock is held until return, so no other writer changes the file between the read and the
    // replace.
    auto lock = detail::ProfileLock::Acquire(*host, &error);
    if (!lock)
        return Fail(error);

    std::string bytes;
    bool existed = detail::ReadWholeFile(*host, &bytes, &error);
    // A missing file is edited as an empty one, and the replace then creates it.
    if (!existed && error != ERROR_FILE_NOT_FOUND)
        return Fail(error);
    // The parsed text may be shared with readers, so edits go into a copy.
    auto text = std::make_shared<detail::ProfileText>(*detail::ProfileTextOf(*host, bytes));
    bool changed = edit.ApplyTo(*text);
    // An edit that changes nothing leaves an existing file untouched, but a missing file is still
    // created.
    if (!changed && existed)
        return TRUE;
    std::string written = text->Serialize();
    struct stat status {};
    error = detail::ReplaceContents(*host, written, &status);
    if (error != ERROR_SUCCESS)
        return Fail(error);
    detail::KeepWrittenText(*host, status, std::move(written), std::move(text));
    return TRUE;
}

ProfileWriteGroup::ProfileWriteGroup() {
    detail::OpenGroup();
}

ProfileWriteGroup::~ProfileWriteGroup() {
    // A group that was never committed is closed here, and its error is dropped.
    if (!m_closed)
        (void)detail::CloseGroup();
}

DWORD ProfileWriteGroup::Commit() {
    // Commit takes effect only once; later calls return success, and the destructor then does
    // nothing.
    if (m_closed)
        return ERROR_SUCCESS;
    m_closed = true;
    return detail::CloseGroup();
}

}  // namespace platform
