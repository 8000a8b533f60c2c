// The configuration file classes: CPavlibCfg reaches an INI file in the install folder (the
// machine's "CfgPath"), CPavlibProfile one in a local configuration folder (the calling process's
// Local AppData + "Tavrin\Pavlib\Cfg", or a folder given). Both read and write through the
// private-profile functions at once; an object holds nothing but its path.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

class WATTPLUG_API CPavlibCfg : public CPavlibBase {
  public:
    CPavlibCfg();
    CPavlibCfg(const CPavlibCfg& other);
    CPavlibCfg& operator=(const CPavlibCfg& other);
    virtual ~CPavlibCfg();

    // The path becomes the install folder followed by szName: 1 when that file exists. 0 when the
    // install folder is not recorded or the path would be too long (the path is then unchanged),
    // or when the file does not exist (the path is set, so a caller may still write to it).
    int Initialize(const wchar_t* szName);
    int InitializeInstallPath(const wchar_t* szName);

    int GetInt(const wchar_t* szSection, const wchar_t* szKey, int nDefault);
    // Decimal text; nonzero when written.
    int PutInt(const wchar_t* szSection, const wchar_t* szKey, int nValue);
    // The characters copied into szBuffer (nSize characters with the NUL).
    int GetString(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szDefault,
                  wchar_t* szBuffer, int nSize);
    int PutString(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szValue);
    // A value written as "0x" and hexadecimal digits; anything else reads nDefault.
    int GetHex(const wchar_t* szSection, const wchar_t* szKey, int nDefault);
    // "0x%x"; nonzero when written.
    int PutHex(const wchar_t* szSection, const wchar_t* szKey, int nValue);

    const wchar_t* GetFullPath();
    // The folder of the loaded library module "PavlibDLL.DLL" (no final "\"), or null.
    wchar_t* GetDllPath(wchar_t* szBuffer, int nSize);
    // The folder above that folder, or null.
    wchar_t* GetHomePath(wchar_t* szBuffer, int nSize);

    platform::DWORD GetVersion() override;

  protected:
    wchar_t m_szFullPath[platform::MAX_PATH];

  private:
    // One write into the file; a failure is counted for the thread's write watch.
    int Write(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szValue);
};

class WATTPLUG_API CPavlibProfile : public CPavlibCfg {
  public:
    CPavlibProfile();
    CPavlibProfile(const CPavlibProfile& other);
    CPavlibProfile& operator=(const CPavlibProfile& other);
    virtual ~CPavlibProfile();

    // The path becomes a folder followed by "\" and szName: the local configuration folder when
    // szFolder is null; szFolder itself when bByUser is 0; else the Local AppData of the logged-on
    // user named szFolder + "\Tavrin\Pavlib\Cfg". A missing folder is created with its parents,
    // a missing file created empty. 1 when the file is there, 0 when not or when the folder cannot
    // be found.
    int Initialize(const wchar_t* szName, const wchar_t* szFolder, int bByUser);
    // The calling process's local configuration folder, or null.
    wchar_t* GetHomePath(wchar_t* szBuffer, int nSize);
};
