/*
 * Wraps the standard child controls in thin classes. Each Create passes a fixed class name to
 * Window::Create with WS_CHILD added. Every other method packs its arguments into one message,
 * sends it to the control with SendMessage, and casts the result to the type it returns. Text that
 * arrives as a wstring_view is first copied into a local std::wstring, so a null-terminated buffer
 * lives for the whole send. List view and tab messages get a structure built on the stack with
 * only the fields that call concerns set.
 */
#include "platform/ui/controls.h"

#include <vector>

#include "platform/ui/window_functions.h"

namespace platform::ui {
namespace {

// The pointer stays valid only while text lives. Every caller passes a local that outlives its
// synchronous send.
LPARAM TextParam(const std::wstring& text) {
    return reinterpret_cast<LPARAM>(text.c_str());
}

}  // namespace

BOOL Static::Create(LPCWSTR text, DWORD style, const RECT& rect, Window* parent, UINT id) {
    return Window::Create(kStaticClass, text, style | WS_CHILD, rect, parent, id);
}

BOOL Button::Create(LPCWSTR text, DWORD style, const RECT& rect, Window* parent, UINT id) {
    return Window::Create(kButtonClass, text, style | WS_CHILD, rect, parent, id);
}

int Button::GetCheck() const {
    return static_cast<int>(SendMessage(BM_GETCHECK));
}

void Button::SetCheck(int check) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

// An empty hook: OnChildNotify hands it the parent's WM_DRAWITEM and reports the message handled.
void Button::DrawItem(DRAWITEMSTRUCT*) {}

// For WM_DRAWITEM, lParam is read as the DRAWITEMSTRUCT and *result is left untouched. Other
// messages go to Window.
BOOL Button::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return Window::OnChildNotify(message, wParam, lParam, result);
}

BOOL Edit::Create(DWORD style, const RECT& rect, Window* parent, UINT id) {
    return Window::Create(kEditClass, L"", style | WS_CHILD, rect, parent, id);
}

BOOL ComboBox::Create(DWORD style, const RECT& rect, Window* parent, UINT id) {
    return Window::Create(kComboBoxClass, L"", style | WS_CHILD, rect, parent, id);
}

int ComboBox::AddString(std::wstring_view text) {
    // The copy is needed because a wstring_view need not end in a null character.
    const std::wstring value(text);
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, TextParam(value)));
}

int ComboBox::InsertString(int index, std::wstring_view text) {
    const std::wstring value(text);
    return static_cast<int>(
        SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), TextParam(value)));
}

void ComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}

int ComboBox::GetCount() const {
    return static_cast<int>(SendMessage(CB_GETCOUNT));
}

int ComboBox::GetCurSel() const {
    return static_cast<int>(SendMessage(CB_GETCURSEL));
}

int ComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
}

int ComboBox::GetLBTextLen(int index) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
}

// Asks for the length first and allocates one slot more, all zeros. A length of 5 gives a buffer
// of 6. A negative length, as for a bad index, yields an empty string. The result stops at the
// first null.
std::wstring ComboBox::GetLBText(int index) const {
    const int length = GetLBTextLen(index);
    if (length < 0) {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    return std::wstring(buffer.data());
}

// startAfter is the index after which the search begins. As with the standard combo box, -1
// searches the whole list.
int ComboBox::FindStringExact(int startAfter, std::wstring_view text) const {
    const std::wstring value(text);
    return static_cast<int>(
        SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), TextParam(value)));
}

int ComboBox::SelectString(int startAfter, std::wstring_view text) {
    const std::wstring value(text);
    return static_cast<int>(
        SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(startAfter), TextParam(value)));
}

BOOL ListCtrl::Create(DWORD style, const RECT& rect, Window* parent, UINT id) {
    return Window::Create(kListViewClass, L"", style | WS_CHILD, rect, parent, id);
}

// A negative width leaves LVCF_WIDTH out of the mask, so cx is not read. The heading is copied
// because pszText needs a writable pointer.
int ListCtrl::InsertColumn(int column, std::wstring_view heading, int format, int width) {
    std::wstring text(heading);
    LVCOLUMNW info;
    info.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
    info.fmt = format;
    info.cx = width;
    info.pszText = text.data();
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                        reinterpret_cast<LPARAM>(&info)));
}

int ListCtrl::InsertItem(int item, std::wstring_view text) {
    std::wstring value(text);
    LVITEMW info;
    info.mask = LVIF_TEXT;
    info.iItem = item;
    info.pszText = value.data();
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&info)));
}

// This overload differs from the one above only in also setting LVIF_IMAGE and the image index.
int ListCtrl::InsertItem(int item, std::wstring_view text, int image) {
    std::wstring value(text);
    LVITEMW info;
    info.mask = LVIF_TEXT | LVIF_IMAGE;
    info.iItem = item;
    info.pszText = value.data();
    info.iImage = image;
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&info)));
}

HIMAGELIST ListCtrl::SetImageList(HIMAGELIST list, int type) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(type), reinterpret_cast<LPARAM>(list)));
}

HIMAGELIST ListCtrl::GetImageList(int type) const {
    return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(type)));
}

// cx and cy are each cut to 16 bits and packed as low and high words. The previous spacing comes
// back packed the same way. For example, 0x00400050 unpacks to {80, 64}.
SIZE ListCtrl::SetIconSpacing(int cx, int cy) {
    const auto previous = static_cast<DWORD>(SendMessage(
        LVM_SETICONSPACING, 0, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy))));
    return SIZE{LOWORD(previous), HIWORD(previous)};
}

// LVM_GETITEMRECT takes the portion code in rect->left on input, so it is stored there before
// sending. A null rect returns FALSE without sending anything.
BOOL ListCtrl::GetItemRect(int item, RECT* rect, UINT code) const {
    if (rect == nullptr) {
        return FALSE;
    }
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(
        SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

// The fixed 1025-slot buffer holds at most 1024 characters of text. Because it starts zeroed, the
// result is empty if the control writes nothing.
std::wstring ListCtrl::GetItemText(int item, int subItem) const {
    std::vector<wchar_t> buffer(1025, L'\0');
    LVITEMW info;
    info.iSubItem = subItem;
    info.pszText = buffer.data();
    info.cchTextMax = static_cast<int>(buffer.size());
    SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
    return std::wstring(buffer.data());
}

int ListCtrl::GetItemCount() const {
    return static_cast<int>(SendMessage(LVM_GETITEMCOUNT));
}

BOOL ListCtrl::DeleteItem(int item) {
    return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)));
}

BOOL ListCtrl::DeleteAllItems() {
    return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
}

// Only state and stateMask are set; wParam picks the item.
BOOL ListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEMW info;
    info.state = state;
    info.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info)));
}

UINT ListCtrl::GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(
        SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}

// Stores state image 2 for checked and 1 for unchecked in the state-image bits.
BOOL ListCtrl::SetCheck(int item, BOOL check) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// Shifts the state-image index down from bit 12 and subtracts one. Image 2 gives 1, so TRUE; image
// 1 gives 0, so FALSE.
BOOL ListCtrl::GetCheck(int item) const {
    return ((GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) - 1) != 0 ? TRUE : FALSE;
}

int ListCtrl::GetNextItem(int start, UINT flags) const {
    return static_cast<int>(
        SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
}

UINT ListCtrl::GetSelectedCount() const {
    return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT));
}

// A wParam of 0 makes the standard list view apply the style to every extended-style bit. The
// previous style is returned.
DWORD ListCtrl::SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(
        SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}

DWORD ListCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
}

BOOL ListCtrl::SetBkColor(COLORREF color) {
    return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color)));
}

BOOL TabCtrl::Create(DWORD style, const RECT& rect, Window* parent, UINT id) {
    return Window::Create(kTabControlClass, L"", style | WS_CHILD, rect, parent, id);
}

// The mask always includes TCIF_IMAGE, so the image index is always read.
int TabCtrl::InsertItem(int item, std::wstring_view text, int image) {
    std::wstring value(text);
    TCITEMW tab;
    tab.mask = TCIF_TEXT | TCIF_IMAGE;
    tab.pszText = value.data();
    tab.iImage = image;
    return static_cast<int>(
        SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&tab)));
}

int TabCtrl::GetItemCount() const {
    return static_cast<int>(SendMessage(TCM_GETITEMCOUNT));
}

BOOL TabCtrl::GetItem(int item, TCITEMW* tab) const {
    return static_cast<BOOL>(
        SendMessage(TCM_GETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(tab)));
}

BOOL TabCtrl::SetItem(int item, const TCITEMW* tab) {
    return static_cast<BOOL>(
        SendMessage(TCM_SETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(tab)));
}

int TabCtrl::GetCurSel() const {
    return static_cast<int>(SendMessage(TCM_GETCURSEL));
}

int TabCtrl::SetCurSel(int item) {
    return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(item)));
}

HIMAGELIST TabCtrl::SetImageList(HIMAGELIST list) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)));
}

HIMAGELIST TabCtrl::GetImageList() const {
    return reinterpret_cast<HIMAGELIST>(SendMessage(TCM_GETIMAGELIST));
}

// A nonzero larger turns a display rectangle into the window rectangle; zero does the reverse.
// Either way rect is changed in place.
void TabCtrl::AdjustRect(BOOL larger, RECT* rect) const {
    SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rect));
}

}  // namespace platform::ui
