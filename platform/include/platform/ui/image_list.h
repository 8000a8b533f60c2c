// Image lists: numbered pictures of one size, which a list control's icon view shows by number.
//
// An image list keeps its own copy of every picture, cut to the list's size. A picture is added
// whole or with a mask: a mask bitmap (its white pixels are left out, as in a monochrome mask) or,
// with ImageList_AddMasked, a colour key. A list made without ILC_MASK keeps every picture whole.
// Image lists may be used on any thread; a list control shows the pictures that its image list
// holds when the list is handed to it (LVM_SETIMAGELIST) and when items are inserted.
#pragma once

#include "platform/ui/types.h"

namespace platform {

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

constexpr UINT ILCF_MOVE = 0x0000;
constexpr UINT ILCF_SWAP = 0x0001;

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

// Null for a size below 1. initial and grow only hint at the growth, as on Windows.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// -1 for a handle that names no image list.
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// A bitmap wider than the list's pictures is cut into as many pictures as fit side by side.
// Answers the index of the first picture added, -1 on failure (no bitmap, a bad handle).
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// The icon's picture at the list's size in place of picture index, or added (index -1): the
// index it went to, -1 on failure.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    return ImageList_ReplaceIcon(list, -1, icon);
}
// ILCF_MOVE copies the source picture over the destination; ILCF_SWAP exchanges them. Only
// within one list, as on Windows.
BOOL ImageList_Copy(HIMAGELIST destination, int indexDestination, HIMAGELIST source,
                    int indexSource, UINT flags);
// index -1 removes every picture.
BOOL ImageList_Remove(HIMAGELIST list, int index);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

}  // namespace platform
