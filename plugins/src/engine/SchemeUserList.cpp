// CSchemeEx: the users' scheme lists in "UserSchemes.ini": the users that ever added a scheme, and
// each user's schemes with the names they were added under.

#include <cwchar>
#include <string>
#include <vector>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "SchemeListSupport.h"
#include "platform/profile.h"

namespace {

// A user's section name is his SID, cut to this many characters.
const std::size_t USER_SECTION_MAX = 253;

// The key under which an add notes, in the adding user's section, the scheme it is about to make
// until the scheme is listed.
const wchar_t s_szPendingKey[] = L"PendingScheme";

struct LIST_ENTRY {
    int nIndex;
    std::wstring sName;
};

// Entry i of section szSection.
LIST_ENTRY ReadListEntry(CPavlibProfile& list, const wchar_t* szSection, int i) {
    wchar_t szKey[LIST_KEY_CHARS];
    FormatListKey(szKey, L"Scheme", i);
    LIST_ENTRY entry = {list.GetInt(szSection, szKey, NO_SCHEME), L""};
    FormatListKey(szKey, L"SchemeName", i);
    wchar_t szName[LIST_TEXT_CAPACITY + 1] = {};
    list.GetString(szSection, szKey, L"", szName, LIST_TEXT_CAPACITY);
    entry.sName = szName;
    return entry;
}

// Whether section szSection of the list file names scheme nIndex.
bool SectionNames(const wchar_t* szListPath, const wchar_t* szSection, int nIndex) {
    int nCount =
        static_cast<int>(platform::GetPrivateProfileIntW(szSection, L"Number", 0, szListPath));
    for (int i = 0; i < nCount; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"Scheme", i);
        if (static_cast<int>(
                platform::GetPrivateProfileIntW(szSection, szKey, NO_SCHEME, szListPath)) == nIndex)
            return true;
    }
    return false;
}

// Whether the list of szSection or of any user in [UserList] names scheme nIndex.
bool IsListedAnywhere(const wchar_t* szListPath, const wchar_t* szSection, int nIndex) {
    if (SectionNames(szListPath, szSection, nIndex))
        return true;
    int nUsers =
        static_cast<int>(platform::GetPrivateProfileIntW(L"UserList", L"Number", 0, szListPath));
    for (int i = 0; i < nUsers; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"User", i);
        wchar_t szSid[LIST_TEXT_CAPACITY + 1] = {};
        platform::GetPrivateProfileStringW(L"UserList", szKey, L"", szSid, LIST_TEXT_CAPACITY,
                                           szListPath);
        if (szSid[0] != L'\0' && SectionNames(szListPath, szSid, nIndex))
            return true;
    }
    return false;
}

// Writes entry i: both keys, the index first; false when a write failed.
bool WriteListEntry(CPavlibProfile& list, const wchar_t* szSection, int i,
                    const LIST_ENTRY& entry) {
    wchar_t szKey[LIST_KEY_CHARS];
    FormatListKey(szKey, L"Scheme", i);
    if (!list.PutInt(szSection, szKey, entry.nIndex))
        return false;
    FormatListKey(szKey, L"SchemeName", i);
    return list.PutString(szSection, szKey, entry.sName.c_str()) != 0;
}

}  // namespace

int CSchemeEx::AddtoUserList(const wchar_t* szUser) {
    DBGOUT(L"Enter AddtoUserList %s", szUser != nullptr ? szUser : L"");
    // The count and the new entry are one read-modify-write of the shared list.
    CEngineLock lock;
    CPavlibProfile list;
    int bOpened = m_szUserSid[0] != L'\0' && OpenUserSchemeList(list);
    DBGOUT(L"AddtoUserList: the user scheme cfg file name is %s", list.GetFullPath());
    if (!bOpened) {
        DBGOUT(L"AddtoUserList: initialize the user scheme cfg file failed");
        return -1;
    }
    int nCount = list.GetInt(L"UserList", L"Number", 0);
    DBGOUT(L"AddtoUserList: get number in userlist is %d", nCount);
    for (int i = 0; i < nCount; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"User", i);
        wchar_t szSid[platform::MAX_PATH] = {};
        list.GetString(L"UserList", szKey, L"", szSid, platform::MAX_PATH);
        if (wcscmp(szSid, m_szUserSid) == 0)
            return 1;
    }
    wchar_t szKey[LIST_KEY_CHARS];
    FormatListKey(szKey, L"User", nCount);
    if (list.PutString(L"UserList", szKey, m_szUserSid))
        list.PutInt(L"UserList", L"Number", nCount + 1);
    return 1;
}

int CSchemeEx::AddtoUserScheme(const wchar_t* szName, const wchar_t* szUser, int nIndex) {
    CEngineLock lock;
    AddtoUserList(szUser);
    DBGOUT(L"the user id is %s", m_szUserSid);
    wchar_t szSection[USER_SECTION_MAX + 1];
    CopyTextWithin(szSection, USER_SECTION_MAX + 1, m_szUserSid);

    CPavlibProfile list;
    int bOpened = szSection[0] != L'\0' && szName != nullptr && OpenUserSchemeList(list);
    DBGOUT(L"the user scheme cfg file name is %s", list.GetFullPath());
    if (!bOpened) {
        DBGOUT(L"initialize the user scheme cfg file failed");
        return -1;
    }
    // The entry goes after the ones that still name schemes: a list that cannot even be
    // rewritten cannot take the new entry either.
    int nCount = RepairUserList(list);
    if (nCount < 0)
        return -1;
    DBGOUT(L"Get number from %s is %d", szSection, nCount);
    // The entry counts only once both its keys are written.
    if (!WriteListEntry(list, szSection, nCount, {nIndex, szName}) ||
        !list.PutInt(szSection, L"Number", nCount + 1))
        return -1;
    return 1;
}

namespace {

// Whether the section of one user in the list names scheme nIndex.
int SectionListsScheme(CPavlibProfile& list, const wchar_t* szSection, int nIndex) {
    int nCount = list.GetInt(szSection, L"Number", 0);
    for (int i = 0; i < nCount; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"Scheme", i);
        if (list.GetInt(szSection, szKey, -1) == nIndex)
            return 1;
    }
    return 0;
}

}  // namespace

int CSchemeEx::IsInUserList(int nIndex) {
    CPavlibProfile list;
    if (m_szUserSid[0] == L'\0' || !OpenUserSchemeList(list))
        return 0;
    return SectionListsScheme(list, m_szUserSid, nIndex);
}

int CSchemeEx::IsInAnyUserList(int nIndex) {
    CPavlibProfile list;
    if (!OpenUserSchemeList(list))
        return 0;
    int nUsers = list.GetInt(L"UserList", L"Number", 0);
    for (int i = 0; i < nUsers; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"User", i);
        wchar_t szSid[platform::MAX_PATH] = {};
        list.GetString(L"UserList", szKey, L"", szSid, platform::MAX_PATH);
        if (szSid[0] != L'\0' && SectionListsScheme(list, szSid, nIndex))
            return 1;
    }
    return 0;
}

int CSchemeEx::FindPwrScheme(const wchar_t* szName, const wchar_t* /*szUser*/) {
    CPavlibProfile list;
    if (szName == nullptr || m_szUserSid[0] == L'\0' || !OpenUserSchemeList(list))
        return -1;
    // A name whose scheme is gone no longer blocks an add of that name.
    CEngineLock lock;
    int nCount = RepairUserList(list);
    if (nCount < 0)
        nCount = list.GetInt(m_szUserSid, L"Number", 0);
    for (int i = 0; i < nCount; i++) {
        LIST_ENTRY entry = ReadListEntry(list, m_szUserSid, i);
        if (entry.sName == szName)
            return entry.nIndex;
    }
    return -1;
}

int CSchemeEx::RepairUserList(CPavlibProfile& list) {
    if (m_szUserSid[0] == L'\0')
        return -1;
    CEngineLock lock;
    int nCount = list.GetInt(m_szUserSid, L"Number", 0);
    std::vector<LIST_ENTRY> kept;
    bool bChanged = false;
    for (int i = 0; i < nCount; i++) {
        LIST_ENTRY entry = ReadListEntry(list, m_szUserSid, i);
        bool bTwice = false;
        for (const LIST_ENTRY& earlier : kept)
            bTwice = bTwice || earlier.nIndex == entry.nIndex;
        if (bTwice || SchemeIsGone(entry.nIndex)) {
            bChanged = true;
            continue;
        }
        kept.push_back(entry);
    }
    if (!bChanged)
        return nCount;
    // Entries move only towards the front, and the count shrinks last: a rewrite cut short
    // leaves every kept entry listed, at worst twice, which the next repair folds.
    for (std::size_t j = 0; j < kept.size(); j++) {
        if (!WriteListEntry(list, m_szUserSid, static_cast<int>(j), kept[j]))
            return -1;
    }
    if (!list.PutInt(m_szUserSid, L"Number", static_cast<int>(kept.size())))
        return -1;
    return static_cast<int>(kept.size());
}

int CSchemeEx::NotePendingScheme(int nIndex) {
    if (m_szUserSid[0] == L'\0')
        return 1;
    // The user of a first add is listed as one before the scheme exists, so that a clear of all
    // users finds his note even when the add was cut short.
    if (nIndex != NO_SCHEME && AddtoUserList(m_szUserID) != 1)
        return 0;
    CPavlibProfile list;
    if (!OpenUserSchemeList(list))
        return 0;
    // XP hands out the index of a scheme just deleted again: an entry that a delete cut short
    // left for it goes while the index is free, or the new scheme would be listed under the old
    // scheme's name as well.
    if (nIndex != NO_SCHEME)
        RepairUserList(list);
    return nIndex == NO_SCHEME ? list.PutString(m_szUserSid, s_szPendingKey, nullptr)
                               : list.PutInt(m_szUserSid, s_szPendingKey, nIndex);
}

void CSchemeEx::DeletePendingScheme(const wchar_t* szListPath, const wchar_t* szSection) {
    CEngineLock lock;
    int nPending = static_cast<int>(
        platform::GetPrivateProfileIntW(szSection, s_szPendingKey, NO_SCHEME, szListPath));
    if (nPending == NO_SCHEME)
        return;
    // An add cut short before it made its scheme leaves the index free, and a later add of any
    // user may have made and listed a scheme there since: only a scheme no list names goes.
    if (!IsListedAnywhere(szListPath, szSection, nPending))
        DeletePwrScheme(nPending);
    platform::WritePrivateProfileStringW(szSection, s_szPendingKey, nullptr, szListPath);
}
