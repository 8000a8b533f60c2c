// The windows' shared look-ups.

#include "PavraUi.h"

#include "platform/debug.h"
#include "platform/ui/locale.h"
#include "platform/ui/resources.h"
#include "platform/ui/system.h"

// Shared look-ups for the dialogs: the edition flag that other code reads for layout, the user's
// language, centring on the work area, button placement and loading strings and bitmaps by
// resource id.
int g_bRTLEdition = 0;

bool IsKoreanUser() {
    return platform::GetUserDefaultLangID() == 0x0412;
}

bool IsChinesePrcUser() {
    return platform::GetUserDefaultLangID() == 0x0804;
}

platform::RECT GetWorkAreaOrZero() {
    platform::RECT rcWork;
    // On failure the area is all zero, so CenterOnWorkArea centres on the origin, e.g. (-165, -65)
    // for 330 by 130.
    if (!platform::SystemParametersInfoW(platform::SPI_GETWORKAREA, 0, &rcWork, 0)) {
        platform::OutputDebugStringW(L"SystemParametersInfo failed \n");
        rcWork = platform::RECT{};
    }
    return rcWork;
}

platform::POINT CenterOnWorkArea(int nWidth, int nHeight) {
    const platform::RECT rcWork = GetWorkAreaOrZero();
    return platform::POINT{(rcWork.left + rcWork.right) / 2 - nWidth / 2,
                           (rcWork.top + rcWork.bottom) / 2 - nHeight / 2};
}

void PlaceButton(platform::ui::Dialog& dialog, int nId, int x, int y, int nWidth,
                 platform::UINT nTextId) {
    if (platform::ui::Window* pButton = dialog.GetDlgItem(nId)) {
        // The height is always 25; only the width is left to the caller.
        pButton->MoveWindow(x, y, nWidth, 25);
        pButton->SetWindowText(LoadResString(nTextId));
    }
}

std::wstring LoadResString(platform::UINT nId) {
    return platform::ui::LoadResourceString(nId);
}

platform::HBITMAP LoadResBitmap(platform::UINT nId) {
    // Loaded as a DIB section at its own size from the current resource module; the caller must
    // delete the handle, and a missing id gives null.
    return static_cast<platform::HBITMAP>(
        platform::LoadImageW(platform::AfxGetResourceHandle(), platform::MAKEINTRESOURCEW(nId),
                             platform::IMAGE_BITMAP, 0, 0, platform::LR_CREATEDIBSECTION));
}
