// Resources by numeric id: strings, bitmaps, icons and dialog templates of a resource library
// (resource_abi.h), with Windows' functions.
//
// The program loads its resource library with LoadLibraryW and makes it the current resource
// module with AfxSetResourceHandle; from then on every resource comes from it. A null module in
// the functions below means the current resource module (for LoadIconW and LoadCursorW: the
// system's icons for the IDI_ ids, system.h). A resource that the library lacks fails with
// ERROR_RESOURCE_NAME_NOT_FOUND; a module that is no resource library with
// ERROR_RESOURCE_DATA_NOT_FOUND.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/dialog_template.h"
#include "platform/ui/types.h"

namespace platform {

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

// Copies the string (at most bufferMax - 1 characters, NUL-terminated) and answers its length; 0
// when there is none. bufferMax 0 stores a pointer to the read-only string in *buffer instead.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax);

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADTRANSPARENT = 0x0020;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT LR_SHARED = 0x8000;

// A bitmap (an HBITMAP, deleted with DeleteObject) or an icon (an HICON, destroyed with
// DestroyIcon unless LR_SHARED). cx, cy: the icon size wanted, 0 for the largest the library has
// (LR_DEFAULTSIZE: the system's icon size); bitmaps keep their own size unless both are given.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
// A shared icon: the same handle for every call, never destroyed.
HICON LoadIconW(HINSTANCE module, LPCWSTR name);

}  // namespace platform

namespace platform::ui {

// Makes a module a resource module without LoadLibraryW: symbol looks up the library's exports.
// For programs and tests that have the library's handle from elsewhere (dlopen).
using SymbolLookup = void* (*)(void* context, const char* name);
[[nodiscard]] bool RegisterResourceModule(HINSTANCE module, SymbolLookup symbol, void* context);

// The string, empty when there is none.
std::wstring LoadResourceString(UINT id, HINSTANCE module = nullptr);

// The dialog template, or none (with a reason: missing, or what is wrong with it).
std::optional<DialogTemplate> LoadDialogTemplate(UINT id, HINSTANCE module = nullptr,
                                                 std::string* error = nullptr);

}  // namespace platform::ui
