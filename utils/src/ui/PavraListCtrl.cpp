// The scheme-picture list: an icon view over an image list of the pictures 2143 + n, whose
// chosen entry shows picture 2228 + n instead.

#include "PavraControls.h"
#include "PavraUi.h"
#include "PavraUtils.h"

using namespace platform;

namespace {

constexpr UINT IDB_SCHEME_ICON_FIRST = 2143;
constexpr UINT IDB_SCHEME_ICON_CHOSEN_FIRST = 2228;
constexpr COLORREF COLOR_KEY = 0xFF00FF;
constexpr int ICON_SIZE = 48;
constexpr int ICON_SPACING = 58;

// The normal picture of icon n, or, when the library lacks it, an empty one (all colour key),
// so that every later picture keeps its number.
HBITMAP SchemePicture(int n) {
    HBITMAP hBitmap = LoadResBitmap(IDB_SCHEME_ICON_FIRST + static_cast<UINT>(n));
    if (hBitmap != nullptr)
        return hBitmap;
    hBitmap = CreateCompatibleBitmap(nullptr, ICON_SIZE, ICON_SIZE);
    HDC hMem = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    HBRUSH hKey = CreateSolidBrush(COLOR_KEY);
    const RECT rc{0, 0, ICON_SIZE, ICON_SIZE};
    FillRect(hMem, &rc, hKey);
    DeleteObject(hKey);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    return hBitmap;
}

}  // namespace

CPavraListCtrl::CPavraListCtrl() {
    OnReflectNotify(
        NM_CLICK, [this](NMHDR* pHeader, LRESULT* pResult) { return OnNMClick(pHeader, pResult); });
}

CPavraListCtrl::~CPavraListCtrl() {
    // The list keeps copies of the pictures it shows, so the image list may go first.
    if (m_imageList != nullptr)
        ImageList_Destroy(m_imageList);
}

void CPavraListCtrl::InitIcons(int nCount, int nSelected) {
    m_nIconCount = nCount;
    // A scheme whose icon number lies outside the offered icons has none of them chosen.
    m_nSelected = IsIconNumber(nSelected) ? nSelected : -1;
    if (m_imageList != nullptr)
        ImageList_Destroy(m_imageList);
    m_imageList = ImageList_Create(ICON_SIZE, ICON_SIZE, ILC_COLOR32 | ILC_MASK, 0, 4);
    for (int i = 0; i < nCount; ++i) {
        HBITMAP hBitmap = SchemePicture(i);
        ImageList_AddMasked(m_imageList, hBitmap, COLOR_KEY);
        DeleteObject(hBitmap);
    }
    SelectIcon(-1, m_nSelected);
    SetIconSpacing(ICON_SPACING, ICON_SPACING);
    for (int j = 0; j < nCount; ++j)
        InsertItem(j, L"", j);
}

bool CPavraListCtrl::IsIconNumber(int n) const {
    return n >= 0 && n < m_nIconCount;
}

void CPavraListCtrl::SelectIcon(int nOld, int nNew) {
    if (IsIconNumber(nOld)) {
        // The normal picture goes back with its colour key, as it was added. An image list
        // replaces a picture only with a mask bitmap, so the keyed picture is added, moved over
        // the old one and its extra entry removed.
        HBITMAP hBitmap = SchemePicture(nOld);
        const int nAdded = ImageList_AddMasked(m_imageList, hBitmap, COLOR_KEY);
        DeleteObject(hBitmap);
        if (nAdded >= 0) {
            ImageList_Copy(m_imageList, nOld, m_imageList, nAdded, ILCF_MOVE);
            ImageList_Remove(m_imageList, nAdded);
        }
    }
    if (IsIconNumber(nNew)) {
        HBITMAP hBitmap = LoadResBitmap(IDB_SCHEME_ICON_CHOSEN_FIRST + static_cast<UINT>(nNew));
        if (hBitmap != nullptr) {
            ImageList_Replace(m_imageList, nNew, hBitmap, nullptr);
            DeleteObject(hBitmap);
        }
    }
    SetImageList(m_imageList, LVSIL_NORMAL);
}

BOOL CPavraListCtrl::OnNMClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    WriteDebugLog(L"CPavraListCtrl::OnNMClick\n");
    const int nSelectedCount = static_cast<int>(GetSelectedCount());
    if (nSelectedCount > 0) {
        int nItem = -1;
        for (int i = 0; i < nSelectedCount; ++i)
            nItem = GetNextItem(nItem, LVNI_FOCUSED);
        if (nItem >= 0) {
            SelectIcon(m_nSelected, nItem);
            m_nSelected = nItem;
        }
    }
    return TRUE;
}
