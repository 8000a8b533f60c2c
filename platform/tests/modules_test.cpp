/*
 * Tests the layer's emulated Windows module loader (LoadLibraryW, GetModuleHandleW,
 * GetProcAddress, FreeLibrary, GetModuleFileNameW) and its debugger output, each test on a
 * TempMachine whose options and settings set the Windows version and what is withheld. Built-in
 * system modules resolve by any spelling of their name. Host libraries are Linux shared objects
 * tied to Windows paths by RegisterModuleLocation and loaded with dlopen. One reference count per
 * module, shared across spellings and threads, decides when such a library is really dlclosed,
 * which IsLoadedInProcess checks against the dynamic loader itself.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/dwmapi.h"
#include "platform/module_table.h"
#include "platform/shlwapi.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DebugOutput, unit);
PAVREL_SUITE_LABELS(HostLibraries, unit);
PAVREL_SUITE_LABELS(MainModule, unit);
PAVREL_SUITE_LABELS(SystemModules, unit);
PAVREL_SUITE_LABELS(Withholding, unit);

namespace platform {
namespace {

using testing::TempMachine;

// The Windows path under which the test library is registered; lookups by "pavlibdll" match its
// file name, PavlibDLL.DLL.
constexpr wchar_t kLibraryPath[] = L"C:\\Program Files\\Tavrin\\Pavlib\\PavlibDLL.DLL";
constexpr wchar_t kProgramPath[] = L"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe";

// Builds options that set only the emulated Windows version, so TempMachine(On(os)) reads as "a
// machine running os".
MachineOptions On(WindowsVersion os) {
    MachineOptions options;
    options.os = os;
    return options;
}

// Returns the module's Windows path as GetModuleFileNameW reports it, or an empty string when the
// call returns 0 (an unknown handle or a module with no recorded path).
std::wstring FileNameOf(HMODULE module) {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
    return n ? std::wstring(buffer, n) : std::wstring();
}

// RTLD_NOLOAD returns a handle only if the object is already mapped and never loads it; the
// reference the probe takes is dropped at once, so checking never keeps the library loaded.
bool IsLoadedInProcess(const char* hostFile) {
    void* probe = ::dlopen(hostFile, RTLD_LAZY | RTLD_NOLOAD);
    if (probe)
        ::dlclose(probe);
    return probe != nullptr;
}

// Reads the whole file in binary mode, so the "\r\n" that debug output may contain survives for
// byte comparison.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using AnswerFunction = int (*)();
using GuidFunction = BOOL (*)(LPCWSTR, GUID*);
using CompositionQuery = HRESULT (*)(BOOL*);

// These serve only as distinct addresses that ModTest.dll exports; the tests compare addresses and
// never call them.
int CallCount = 0;
void Counted() {
    ++CallCount;
}
void VistaOnly() {}
void ByOrdinal() {}

// --- the layer's system modules ----------------------------------------------------------------

TEST(SystemModules, ResolveByAnySpellingOfTheirName) {
    TempMachine machine(On(WindowsVersion::Vista));
    // This load takes the first reference; each spelling in the loop adds one and frees it again,
    // so the count is back to one after every iteration.
    HMODULE first = LoadLibraryW(L"shlwapi.dll");
    ASSERT_NE(first, nullptr);
    for (const wchar_t* name : {L"SHLWAPI.DLL", L"Shlwapi", L"C:\\Windows\\system32\\shlwapi.dll",
                                L"c:/windows/SYSTEM32/ShlWApi"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
        EXPECT_EQ(LoadLibraryW(name), first);
        EXPECT_EQ(GetModuleHandleW(name), first);
        EXPECT_TRUE(FreeLibrary(first));
    }
    // The file name is the canonical system32 path, whatever spelling found the module.
    EXPECT_EQ(FileNameOf(first), L"C:\\Windows\\system32\\shlwapi.dll");
    // A trailing dot asks for a module without extension, which is another module.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"shlwapi."), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Releases the reference taken by the first load.
    EXPECT_TRUE(FreeLibrary(first));
}

TEST(SystemModules, ShlwapiOffersGuidParsingByOrdinalOnly) {
    TempMachine machine;
    HMODULE shlwapi = LoadLibraryW(L"Shlwapi.dll");
    ASSERT_NE(shlwapi, nullptr);
    // Ordinal 270 must resolve to the layer's own GUIDFromStringW; neither the function's name nor
    // the neighbouring ordinal 269 finds anything.
    auto parse = reinterpret_cast<GuidFunction>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(270)));
    ASSERT_EQ(parse, &GUIDFromStringW);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(shlwapi, "GUIDFromStringW"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(shlwapi, MAKEINTRESOURCEA(269)), nullptr);

    GUID guid{};
    // Only the braced form parses; the hex digits are read without regard to case, so "41f0" gives
    // Data3 0x41F0 and the last pair "2e" gives Data4[7].
    ASSERT_TRUE(parse(L"{381B4222-F694-41f0-9685-ff5bb260df2e}", &guid));
    EXPECT_EQ(guid.Data1, 0x381B4222u);
    EXPECT_EQ(guid.Data3, 0x41F0);
    EXPECT_EQ(guid.Data4[7], 0x2E);
    GUID untouched{};
    // Rejected in turn: no braces, a leading or a trailing space, non-hex digits, empty braces and
    // an empty string; untouched must still be GUID_NULL afterwards, so a failed parse writes
    // nothing.
    for (const wchar_t* text :
         {L"381B4222-F694-41f0-9685-ff5bb260df2e", L" {381B4222-F694-41f0-9685-ff5bb260df2e}",
          L"{381B4222-F694-41f0-9685-ff5bb260df2e} ", L"{381B4222-F694-41f0-9685-ff5bb260dfZZ}",
          L"{}", L""}) {
        EXPECT_FALSE(parse(text, &untouched)) << ::testing::PrintToString(std::wstring(text));
    }
    EXPECT_EQ(untouched, GUID_NULL);
    // A null text or a null output is refused rather than dereferenced.
    EXPECT_FALSE(parse(nullptr, &guid));
    EXPECT_FALSE(parse(L"{381B4222-F694-41f0-9685-ff5bb260df2e}", nullptr));
    FreeLibrary(shlwapi);
}

TEST(SystemModules, DwmapiIsMissingOnXp) {
    TempMachine machine(On(WindowsVersion::Xp));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"dwmapi.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(SystemModules, DwmapiSwitchesCompositionOnVista) {
    TempMachine machine(On(WindowsVersion::Vista));
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    ASSERT_NE(dwm, nullptr);
    auto enable = reinterpret_cast<HRESULT (*)(UINT)>(GetProcAddress(dwm, "DwmEnableComposition"));
    auto query = reinterpret_cast<CompositionQuery>(GetProcAddress(dwm, "DwmIsCompositionEnabled"));
    ASSERT_NE(enable, nullptr);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(GetProcAddress(dwm, "dwmiscompositionenabled"), nullptr);  // names keep their case

    // Composition starts enabled on a Vista machine and is switched off and back on; 2 is neither
    // accepted value, and a null query output is refused.
    BOOL on = FALSE;
    ASSERT_EQ(query(&on), S_OK);
    EXPECT_TRUE(on);
    EXPECT_EQ(enable(DWM_EC_DISABLECOMPOSITION), S_OK);
    ASSERT_EQ(query(&on), S_OK);
    EXPECT_FALSE(on);
    EXPECT_EQ(enable(DWM_EC_ENABLECOMPOSITION), S_OK);
    ASSERT_EQ(query(&on), S_OK);
    EXPECT_TRUE(on);
    EXPECT_EQ(enable(2), E_INVALIDARG);
    EXPECT_EQ(query(nullptr), E_INVALIDARG);
    FreeLibrary(dwm);
}

TEST(SystemModules, ExportsFollowTheMachinesVersion) {
    // ModTest.dll exists from XP on, while its VistaOnly export needs Vista; ordinal 7 has no
    // name. The one registration serves both machines in the loop.
    RegisterSystemModule({L"ModTest.dll",
                          WindowsVersion::Xp,
                          {ExportByName("Counted", &Counted),
                           ExportByName("VistaOnly", &VistaOnly, WindowsVersion::Vista),
                           ExportByOrdinal(7, &ByOrdinal)}});
    for (auto os : {WindowsVersion::Xp, WindowsVersion::Vista}) {
        TempMachine machine(On(os));
        // A lowercase name without extension still finds the registered ModTest.dll.
        HMODULE module = LoadLibraryW(L"modtest");
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(GetProcAddress(module, "Counted"), AsFarProc(&Counted));
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(7)), AsFarProc(&ByOrdinal));
        EXPECT_EQ(GetProcAddress(module, "VistaOnly") != nullptr, os == WindowsVersion::Vista);
        // The system folder is spelled by version: C:\WINDOWS on XP, C:\Windows on Vista.
        EXPECT_EQ(FileNameOf(module), os == WindowsVersion::Xp
                                          ? L"C:\\WINDOWS\\system32\\ModTest.dll"
                                          : L"C:\\Windows\\system32\\ModTest.dll");
        FreeLibrary(module);
    }
}

TEST(SystemModules, CountReferences) {
    TempMachine machine;
    SetLastError(0);
    // GetModuleHandleW never loads, so before any load it fails.
    EXPECT_EQ(GetModuleHandleW(L"shlwapi.dll"), nullptr);  // not loaded yet
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE first = LoadLibraryW(L"shlwapi.dll");
    HMODULE second = LoadLibraryW(L"SHLWAPI");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    // Two loads made the count 2; this free leaves 1, so the module stays findable and its exports
    // still resolve.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(L"shlwapi.dll"), first);
    EXPECT_NE(GetProcAddress(first, MAKEINTRESOURCEA(270)), nullptr);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(L"shlwapi.dll"), nullptr);
    SetLastError(0);
    // The count is already zero, so a further free of the stale handle fails, as does a lookup
    // through it.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, MAKEINTRESOURCEA(270)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Loaded again, it has its handle again.
    EXPECT_EQ(LoadLibraryW(L"shlwapi.dll"), first);
    FreeLibrary(first);
}

// --- withholding ------------------------------------------------------------------------------

TEST(Withholding, AModuleLooksMissingWhileTheSettingNamesIt) {
    TempMachine machine(On(WindowsVersion::Vista));
    HMODULE loaded = LoadLibraryW(L"shlwapi.dll");
    ASSERT_NE(loaded, nullptr);
    // Entries may be separated by semicolons or commas with spaces, and match without case or
    // extension; foo.dll names nothing and does no harm. Withholding hides even the already loaded
    // shlwapi from GetModuleHandleW, yet its reference survives: once the setting is cleared the
    // same handle comes back.
    ASSERT_TRUE(machine.Get().SetSetting("withheld_modules", L"foo.dll; DWMAPI, shlwapi.dll"));
    for (const wchar_t* name : {L"dwmapi.dll", L"Shlwapi"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(GetModuleHandleW(name), nullptr);
    }
    ASSERT_TRUE(machine.Get().SetSetting("withheld_modules", L""));
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    EXPECT_NE(dwm, nullptr);
    EXPECT_EQ(GetModuleHandleW(L"shlwapi.dll"), loaded);
    FreeLibrary(dwm);
    FreeLibrary(loaded);
}

TEST(Withholding, AFunctionByNameOrOrdinal) {
    TempMachine machine(On(WindowsVersion::Vista));
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    HMODULE shlwapi = LoadLibraryW(L"shlwapi.dll");
    ASSERT_NE(dwm, nullptr);
    ASSERT_NE(shlwapi, nullptr);
    // Entries are module!name or module!#ordinal; the malformed "bad-entry" does not stop the
    // others applying, and only the named export vanishes.
    ASSERT_TRUE(machine.Get().SetSetting(
        "withheld_functions", L"dwmapi.dll!DwmIsCompositionEnabled,SHLWAPI!#270, bad-entry"));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(dwm, "DwmIsCompositionEnabled"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(dwm, "DwmEnableComposition"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(shlwapi, MAKEINTRESOURCEA(270)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    ASSERT_TRUE(machine.Get().SetSetting("withheld_functions", L""));
    EXPECT_NE(GetProcAddress(dwm, "DwmIsCompositionEnabled"), nullptr);
    EXPECT_NE(GetProcAddress(shlwapi, MAKEINTRESOURCEA(270)), nullptr);
    FreeLibrary(dwm);
    FreeLibrary(shlwapi);
}

TEST(Withholding, AppliesToHostLibrariesToo) {
    TempMachine machine;
    ASSERT_TRUE(RegisterModuleLocation(kLibraryPath, MODULES_TEST_LIBRARY));
    // Host libraries are withheld by file name just as system modules are; the function entry
    // below uses a lowercase module name.
    ASSERT_TRUE(machine.Get().SetSetting("withheld_modules", L"PavlibDLL"));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"PavlibDLL.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    ASSERT_TRUE(machine.Get().SetSetting("withheld_modules", L""));
    ASSERT_TRUE(machine.Get().SetSetting("withheld_functions", L"pavlibdll.dll!ModulesTestTwice"));
    HMODULE module = LoadLibraryW(L"PavlibDLL.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "ModulesTestTwice"), nullptr);
    EXPECT_NE(GetProcAddress(module, "ModulesTestAnswer"), nullptr);
    FreeLibrary(module);
}

// --- host libraries ---------------------------------------------------------------------------

TEST(HostLibraries, LocationsAreFoundByModuleName) {
    TempMachine machine;
    ASSERT_TRUE(RegisterModuleLocation(kLibraryPath, MODULES_TEST_LIBRARY));
    // Found without case or extension; the record keeps the registered name, the Windows path and
    // the host file.
    auto location = FindModuleLocation(L"pavlibdll");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->name, L"PavlibDLL.DLL");
    EXPECT_EQ(location->windowsPath, kLibraryPath);
    EXPECT_EQ(location->hostFile, std::filesystem::path(MODULES_TEST_LIBRARY));
    // A trailing dot asks for a name without extension, so PavlibDLL.DLL does not match.
    EXPECT_FALSE(FindModuleLocation(L"PavlibDLL."));

    std::string error;
    // A path whose file name is a system module is refused even in another folder, with an error
    // naming the reason; so are a path with no file name and one off drive C:.
    EXPECT_FALSE(RegisterModuleLocation(L"C:\\Other\\DwmApi.dll", MODULES_TEST_LIBRARY, &error));
    EXPECT_NE(error.find("system module"), std::string::npos);
    EXPECT_FALSE(RegisterModuleLocation(L"C:\\", MODULES_TEST_LIBRARY));
    EXPECT_FALSE(RegisterModuleLocation(L"D:\\x.dll", MODULES_TEST_LIBRARY));
}

TEST(HostLibraries, ALibraryThatTheProcessLoadedItselfIsFound) {
    TempMachine machine;
    ASSERT_TRUE(RegisterModuleLocation(kLibraryPath, MODULES_TEST_LIBRARY));
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(L"PavlibDLL.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Loaded behind the layer's back, yet GetModuleHandleW finds it because it is both registered
    // and mapped.
    void* host = ::dlopen(MODULES_TEST_LIBRARY, RTLD_NOW);  // as the service host loads a plugin
    ASSERT_NE(host, nullptr);
    HMODULE module = GetModuleHandleW(L"pavlibdll.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleW(L"C:\\PROGRAM FILES\\tavrin\\pavlib\\PavlibDLL"), module);
    EXPECT_EQ(FileNameOf(module), kLibraryPath);
    auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(module, "ModulesTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "ModulesTestMissing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Host library exports resolve only by name; ordinal 1 finds nothing.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
    // Freeing a module that the process loaded by other means leaves it loaded.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(IsLoadedInProcess(MODULES_TEST_LIBRARY));

    ::dlclose(host);
    // Once the loader drops the library its handle is unknown; GetModuleFileNameW reports
    // ERROR_MOD_NOT_FOUND even with no buffer, so the module check comes before the buffer check.
    ASSERT_FALSE(IsLoadedInProcess(MODULES_TEST_LIBRARY));
    EXPECT_EQ(GetModuleHandleW(L"PavlibDLL.DLL"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(module, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(HostLibraries, LoadLibraryCountsReferences) {
    TempMachine machine;
    ASSERT_TRUE(RegisterModuleLocation(L"C:\\Program Files\\Tavrin\\Pavra\\PavraResource.dll",
                                       MODULES_TEST_LIBRARY));
    // The first load dlopens the host file; the full-path spelling below only adds a second
    // reference.
    HMODULE first = LoadLibraryW(L"PavraResource");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsLoadedInProcess(MODULES_TEST_LIBRARY));
    EXPECT_EQ(LoadLibraryW(L"c:\\program files\\tavrin\\pavra\\PAVRARESOURCE.DLL"), first);
    auto twice = reinterpret_cast<int (*)(int)>(GetProcAddress(first, "ModulesTestTwice"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);

    // After one of two frees the library stays mapped; the second free dlcloses it, and a third
    // fails.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(IsLoadedInProcess(MODULES_TEST_LIBRARY));
    EXPECT_EQ(GetModuleHandleW(L"PavraResource.dll"), first);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_FALSE(IsLoadedInProcess(MODULES_TEST_LIBRARY));
    EXPECT_EQ(GetModuleHandleW(L"PavraResource.dll"), nullptr);
    EXPECT_FALSE(FreeLibrary(first));

    // A folder that is not the recorded one names another file, which is not there.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"C:\\Elsewhere\\PavraResource.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Loaded again, the module gets the same handle value it had before.
    HMODULE again = LoadLibraryW(L"PAVRARESOURCE.DLL");
    EXPECT_EQ(again, first);
    FreeLibrary(again);
}

TEST(HostLibraries, AMissingOrBrokenHostFileFails) {
    TempMachine machine;
    // A registered host file that does not exist fails like a name registered nowhere.
    ASSERT_TRUE(RegisterModuleLocation(L"C:\\Tavrin\\Gone.dll", machine.Folder() / "gone.so"));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"Gone.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"Nowhere.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // A file on the emulated drive found by case-insensitive path that dlopen cannot load gives
    // ERROR_BAD_EXE_FORMAT, and the failure is written to debugger.log under the file's name.
    std::ofstream(machine.Drive("Broken.dll")) << "not a library";
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"C:\\broken.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(ReadFile(machine.Get().RunFolder() / "debugger.log").find("Broken.dll"),
              std::string::npos);
}

TEST(HostLibraries, FilesOnTheDriveLoadByPathOrFromTheProgramsFolder) {
    TempMachine machine;
    // Registering the program gives it a folder, which is searched for the bare name "helper"
    // holding a copy of the test library.
    ASSERT_TRUE(
        RegisterModuleLocation(kProgramPath, std::filesystem::read_symlink("/proc/self/exe")));
    std::filesystem::create_directories(machine.Drive("Program Files/Tavrin/Pavra"));
    std::filesystem::copy_file(MODULES_TEST_LIBRARY,
                               machine.Drive("Program Files/Tavrin/Pavra/Helper.dll"));
    HMODULE helper = LoadLibraryW(L"helper");
    ASSERT_NE(helper, nullptr);
    // The recorded name follows the spelling of the first request ("helper" plus ".dll"), not the
    // case of the file on disk.
    EXPECT_EQ(FileNameOf(helper), L"C:\\Program Files\\Tavrin\\Pavra\\helper.dll");
    EXPECT_EQ(LoadLibraryW(L"c:\\program files\\tavrin\\pavra\\HELPER.DLL"), helper);
    auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(helper, "ModulesTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(FreeLibrary(helper));
    EXPECT_TRUE(FreeLibrary(helper));
    EXPECT_EQ(GetModuleHandleW(L"helper.dll"), nullptr);
}

// Eight threads run 50 load, lookup, call and free cycles each; every free matches a load, so the
// shared count ends at zero and the library must be unloaded. Failures are counted atomically and
// checked after join.
TEST(HostLibraries, ThreadsShareOneReferenceCount) {
    TempMachine machine;
    ASSERT_TRUE(RegisterModuleLocation(kLibraryPath, MODULES_TEST_LIBRARY));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                HMODULE module = LoadLibraryW(L"PavlibDLL.DLL");
                auto answer =
                    reinterpret_cast<AnswerFunction>(GetProcAddress(module, "ModulesTestAnswer"));
                if (!module || !answer || answer() != 42 || !FreeLibrary(module))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(IsLoadedInProcess(MODULES_TEST_LIBRARY));
}

// --- the program itself -----------------------------------------------------------------------

TEST(MainModule, HasItsRecordedWindowsPath) {
    TempMachine machine;
    // The main module has a handle even before registration, but no file name: GetModuleFileNameW
    // fails and its Windows name finds nothing.
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    SetLastError(0);
    wchar_t buffer[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetModuleHandleW(L"Pavra.exe"), nullptr);

    ASSERT_TRUE(
        RegisterModuleLocation(kProgramPath, std::filesystem::read_symlink("/proc/self/exe")));
    EXPECT_EQ(FileNameOf(nullptr), kProgramPath);
    EXPECT_EQ(GetModuleHandleW(L"PAVRA.EXE"), self);
    EXPECT_EQ(FileNameOf(GetModuleHandleW(L"Pavra.exe")), kProgramPath);
    // Loading the program returns its own handle; freeing that reference leaves the main module in
    // place.
    EXPECT_EQ(LoadLibraryW(L"Pavra.exe"), self);
    EXPECT_TRUE(FreeLibrary(self));
    EXPECT_EQ(GetModuleHandleW(nullptr), self);
}

TEST(MainModule, FileNameFitsTheBufferAsWindowsFitsIt) {
    TempMachine machine;
    ASSERT_TRUE(
        RegisterModuleLocation(kProgramPath, std::filesystem::read_symlink("/proc/self/exe")));
    const std::wstring path = kProgramPath;
    const DWORD length = static_cast<DWORD>(path.size());
    struct Case {
        DWORD size;
        DWORD result;
        std::wstring text;
        DWORD error;
    };
    // Windows' truncation rule: kProgramPath is 39 characters, so a size of 40 holds it with its
    // NUL and returns 39; a size of 39 copies 38 characters plus NUL, returns 39 and sets
    // ERROR_INSUFFICIENT_BUFFER; a size of 4 gives "C:\"; a size of 1 only the NUL; a size of 0
    // writes nothing.
    const std::vector<Case> cases = {
        {MAX_PATH, length, path, 0},
        {length + 1, length, path, 0},
        {length, length, path.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
        {4, 4, L"C:\\", ERROR_INSUFFICIENT_BUFFER},
        {1, 1, L"", ERROR_INSUFFICIENT_BUFFER},
        {0, 0, std::wstring(MAX_PATH - 1, L'#'), ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Prefilled with '#' and terminated in its last slot, so the buffer reads as a bounded
        // string even when the call writes nothing (259 '#').
        std::vector<wchar_t> buffer(MAX_PATH, L'#');
        buffer.back() = L'\0';
        // Cleared first so the fitting cases can check that no error was left behind.
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result);
        EXPECT_EQ(std::wstring(buffer.data()), c.text);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// --- debugger output --------------------------------------------------------------------------

TEST(DebugOutput, ReachesTheSinkAndTheHook) {
    TempMachine machine;
    std::vector<std::wstring> seen;
    // The hook receives each text as given, in wide characters; the previous hook is restored
    // below, so the last message reaches only the log.
    auto previous = SetDebugOutputHook([&](std::wstring_view text) { seen.emplace_back(text); });
    OutputDebugStringW(L"Fatal,CInterProcessBoard::Lock failed.\r\n");
    OutputDebugStringW(L"Load new resource module failed [PavraResource.dll] for 126.");
    // The narrow byte 0xE9 arrives as U+00E9; a null string reaches neither the hook nor the log.
    OutputDebugStringA("caf\xE9\n");
    OutputDebugStringW(nullptr);
    SetDebugOutputHook(previous);
    OutputDebugStringW(L"after the hook\n");

    EXPECT_EQ(seen, (std::vector<std::wstring>{
                        L"Fatal,CInterProcessBoard::Lock failed.\r\n",
                        L"Load new resource module failed [PavraResource.dll] for 126.",
                        L"caf\u00E9\n"}));
    // Each log line starts with "[pid] " and is UTF-8, so U+00E9 becomes bytes C3 A9; a message
    // without a trailing newline gains "\n", and "\r\n" is kept as written.
    std::string pid = "[" + std::to_string(::getpid()) + "] ";
    EXPECT_EQ(ReadFile(machine.Get().RunFolder() / "debugger.log"),
              pid + "Fatal,CInterProcessBoard::Lock failed.\r\n" + pid +
                  "Load new resource module failed [PavraResource.dll] for 126.\n" + pid +
                  "caf\xC3\xA9\n" + pid + "after the hook\n");
}

}  // namespace
}  // namespace platform
