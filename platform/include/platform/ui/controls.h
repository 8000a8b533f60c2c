// The standard controls as window objects: statics, buttons, edits, combo boxes, tab controls
// and list views
// (a list made with LVS_REPORT shows rows and columns, one made without a view style (LVS_ICON)
// shows pictures of its normal image list in a grid).
//
// Each is a Window whose operations send the class's messages (BM_GETCHECK, CB_ADDSTRING,
// LVM_INSERTITEMW, ...), so a derived control can take its own messages first. A control object
// either creates its control (Create) or is attached to a template's control (DDX_Control).
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/image_list.h"
#include "platform/ui/window.h"

namespace platform::ui {

class Static : public Window {
  public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, Window* parent, UINT id = 0xFFFF);
};

class Button : public Window {
  public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, Window* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    // An owner-drawn button (BS_OWNERDRAW) draws itself here, on the context of the request.
    virtual void DrawItem(DRAWITEMSTRUCT* draw);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class Edit : public Window {
  public:
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
};

class ComboBox : public Window {
  public:
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
    int AddString(std::wstring_view text);
    int InsertString(int index, std::wstring_view text);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetLBTextLen(int index) const;
    // The entry's text, empty for a bad index.
    std::wstring GetLBText(int index) const;
    int FindStringExact(int startAfter, std::wstring_view text) const;
    int SelectString(int startAfter, std::wstring_view text);
};

class ListCtrl : public Window {
  public:
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
    int InsertColumn(int column, std::wstring_view heading, int format = LVCFMT_LEFT,
                     int width = -1);
    int InsertItem(int item, std::wstring_view text);
    // An item showing picture `image` of the normal image list (the icon view).
    int InsertItem(int item, std::wstring_view text, int image);
    // The previous image list of that kind (LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE). The list
    // does not own the image list; its owner destroys it after the list is gone.
    HIMAGELIST SetImageList(HIMAGELIST list, int type);
    HIMAGELIST GetImageList(int type) const;
    // The icon view's distance between items, pictures included; answers the previous one.
    SIZE SetIconSpacing(int cx, int cy);
    // The item's rectangle in the list's client area (code LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL).
    BOOL GetItemRect(int item, RECT* rect, UINT code) const;
    std::wstring GetItemText(int item, int subItem) const;
    int GetItemCount() const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    // The check boxes of LVS_EX_CHECKBOXES.
    BOOL SetCheck(int item, BOOL check = TRUE);
    BOOL GetCheck(int item) const;
    int GetNextItem(int start, UINT flags) const;
    UINT GetSelectedCount() const;
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    BOOL SetBkColor(COLORREF color);
};

// Tabs above a panel; the program shows what belongs to the chosen tab over the panel.
class TabCtrl : public Window {
  public:
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
    // The index the tab went to, -1 on failure.
    int InsertItem(int item, std::wstring_view text, int image = -1);
    int GetItemCount() const;
    BOOL GetItem(int item, TCITEMW* tab) const;
    BOOL SetItem(int item, const TCITEMW* tab);
    int GetCurSel() const;
    // Chooses the tab without telling the parent; answers the tab chosen before, -1 on failure.
    int SetCurSel(int item);
    // The previous image list. The control does not own it.
    HIMAGELIST SetImageList(HIMAGELIST list);
    HIMAGELIST GetImageList() const;
    // larger FALSE: the panel's inside for that window rectangle; TRUE: the reverse.
    void AdjustRect(BOOL larger, RECT* rect) const;
};

}  // namespace platform::ui
