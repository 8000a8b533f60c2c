// CSchemeEx: the users' scheme lists in "UserSchemes.ini": the users that ever added a scheme, and
// each user's schemes with the names they were added under.

#include <cwchar>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "SchemeListSupport.h"

namespace {

// A user's section name is his SID, cut to this many characters.
const std::size_t USER_SECTION_MAX = 253;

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
    int nCount = list.GetInt(szSection, L"Number", 0);
    DBGOUT(L"Get number from %s is %d", szSection, nCount);
    wchar_t szSchemeKey[LIST_KEY_CHARS];
    wchar_t szNameKey[LIST_KEY_CHARS];
    FormatListKey(szSchemeKey, L"Scheme", nCount);
    FormatListKey(szNameKey, L"SchemeName", nCount);
    // The entry counts only once both its keys are written.
    if (!list.PutInt(szSection, szSchemeKey, nIndex) ||
        !list.PutString(szSection, szNameKey, szName) ||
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
    int nCount = list.GetInt(m_szUserSid, L"Number", 0);
    for (int i = 0; i < nCount; i++) {
        wchar_t szKey[LIST_KEY_CHARS];
        FormatListKey(szKey, L"SchemeName", i);
        wchar_t szListed[LIST_TEXT_CAPACITY + 1] = {};
        list.GetString(m_szUserSid, szKey, L"", szListed, LIST_TEXT_CAPACITY);
        if (wcscmp(szListed, szName) == 0) {
            FormatListKey(szKey, L"Scheme", i);
            return list.GetInt(m_szUserSid, szKey, 0);
        }
    }
    return -1;
}
