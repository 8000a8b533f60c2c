/* The C interface of a resource library: what a library that holds a program's texts, pictures
 * and dialog templates exports, so that the layer's resource functions (LoadStringW, LoadImageW,
 * LoadIconW, the dialog templates of dialog.h) find them by numeric id.
 *
 * A resource library is a shared library loaded with LoadLibraryW and made the program's current
 * resource module with AfxSetResourceHandle. It exports the functions below with C linkage. All
 * data it hands out is read-only and lives as long as the library is loaded.
 *
 *   strings   NUL-terminated wide text
 *   bitmaps   a PNG image each, drawn at the size the program uses it
 *   icons     one or more PNG images each, one per size, smallest first
 *   dialogs   a dialog template in the layer's template text (dialog_template.h), UTF-8
 */
#ifndef PLATFORM_UI_RESOURCE_ABI_H
#define PLATFORM_UI_RESOURCE_ABI_H

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_RESOURCE_ABI_VERSION 1u

enum PlatformResourceKind {
    PLATFORM_RESOURCE_STRING = 1,
    PLATFORM_RESOURCE_BITMAP = 2,
    PLATFORM_RESOURCE_ICON = 3,
    PLATFORM_RESOURCE_DIALOG = 4
};

/* PLATFORM_RESOURCE_ABI_VERSION. */
typedef unsigned (*PlatformResourceVersionFn)(void);
/* The string, or null when the library has none with that id. */
typedef const wchar_t* (*PlatformResourceStringFn)(unsigned id);
/* 1 and the PNG data of the bitmap, or 0 when there is none. */
typedef int (*PlatformResourceBitmapFn)(unsigned id, const unsigned char** png, size_t* size);
/* 1 and the PNG data of the icon's image number `index` (0 = smallest), or 0 when the icon or
 * that image does not exist. */
typedef int (*PlatformResourceIconFn)(unsigned id, unsigned index, const unsigned char** png,
                                      size_t* size);
/* The dialog template's text, or null. */
typedef const char* (*PlatformResourceDialogFn)(unsigned id);
/* The ids of one kind, in ascending order; the answer is their count. */
typedef size_t (*PlatformResourceIdsFn)(unsigned kind, const unsigned** ids);

/* The exports themselves, of the types above, which the layer looks up by the names below. */
unsigned PlatformResourceVersion(void);
const wchar_t* PlatformResourceString(unsigned id);
int PlatformResourceBitmap(unsigned id, const unsigned char** png, size_t* size);
int PlatformResourceIcon(unsigned id, unsigned index, const unsigned char** png, size_t* size);
const char* PlatformResourceDialog(unsigned id);
size_t PlatformResourceIds(unsigned kind, const unsigned** ids);

#define PLATFORM_RESOURCE_VERSION_SYMBOL "PlatformResourceVersion"
#define PLATFORM_RESOURCE_STRING_SYMBOL "PlatformResourceString"
#define PLATFORM_RESOURCE_BITMAP_SYMBOL "PlatformResourceBitmap"
#define PLATFORM_RESOURCE_ICON_SYMBOL "PlatformResourceIcon"
#define PLATFORM_RESOURCE_DIALOG_SYMBOL "PlatformResourceDialog"
#define PLATFORM_RESOURCE_IDS_SYMBOL "PlatformResourceIds"

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_UI_RESOURCE_ABI_H */
