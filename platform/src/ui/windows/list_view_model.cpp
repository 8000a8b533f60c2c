/*
 * Answers the list control's shared messages over the operations that each view supplies:
 * ListMessage sorts a message into items, text, state or style and hands it to one helper, and
 * those helpers only check row numbers with IsRow before calling the view's own RowCount,
 * InsertRow, RowText, SetRowState and the rest. The extended style is kept here, and the
 * background colour goes to the toolkit view's palette.
 */
#include "list_view_model.h"

#include <algorithm>
#include <cwchar>

#include "drawing_internal.h"
#include "host_notify.h"

namespace platform::ui::detail {

// The handled flag is written only for messages this does not answer, so the caller must set it
// true beforehand; for the others the result is the message's answer.
LRESULT ListViewModel::ListMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    const int index = static_cast<int>(wParam);
    switch (message) {
        case LVM_INSERTITEMW:
        case LVM_GETITEMCOUNT:
        case LVM_DELETEITEM:
        case LVM_DELETEALLITEMS:
            return ItemsMessage(message, index, lParam);
        case LVM_SETITEMTEXTW:
        case LVM_GETITEMTEXTW:
            return TextMessage(message, index, reinterpret_cast<LVITEMW*>(lParam));
        case LVM_SETITEMSTATE:
        case LVM_GETITEMSTATE:
        case LVM_GETNEXTITEM:
        case LVM_GETSELECTEDCOUNT:
            return StateMessage(message, index, lParam);
        case LVM_SETEXTENDEDLISTVIEWSTYLE:
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
        case LVM_SETBKCOLOR:
            return StyleMessage(message, wParam, lParam);
        default:
            *handled = false;
            return 0;
    }
}

void ListViewModel::ReportClick(HWND hwnd, LPARAM lParam) {
    NMLISTVIEW click;
    click.hdr.code = NM_CLICK;
    const QPoint at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    // The point is in the widget's own coordinates and indexAt needs the viewport's; over no item
    // the invalid index gives row -1.
    click.iItem = m_view->indexAt(m_view->viewport()->mapFrom(m_view, at)).row();
    click.ptAction = POINT{at.x(), at.y()};
    NotifyParentNm(hwnd, &click.hdr);
}

LRESULT ListViewModel::ItemsMessage(UINT message, int index, LPARAM lParam) {
    switch (message) {
        case LVM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (item == nullptr) {
                return -1;
            }
            // An out-of-range position is clamped rather than refused: with 5 rows, iItem 99
            // inserts at 5 (the end) and -3 at 0; the answer is the position used.
            const int at = std::clamp(item->iItem, 0, RowCount());
            InsertRow(at, *item);
            return at;
        }
        case LVM_GETITEMCOUNT:
            return RowCount();
        case LVM_DELETEITEM:
            return IsRow(index) && DeleteRow(index) ? TRUE : FALSE;
        default:  // LVM_DELETEALLITEMS
            DeleteAllRows();
            return TRUE;
    }
}

LRESULT ListViewModel::TextMessage(UINT message, int index, LVITEMW* item) {
    if (message == LVM_SETITEMTEXTW) {
        if (item == nullptr || !IsRow(index)) {
            return FALSE;
        }
        // A null text sets the row's text to an empty string.
        const QString text =
            item->pszText != nullptr ? QString::fromWCharArray(item->pszText) : QString();
        return SetRowText(index, item->iSubItem, text) ? TRUE : FALSE;
    }
    if (item == nullptr || !IsRow(index)) {
        return 0;
    }
    const std::optional<std::wstring> value = RowText(index, item->iSubItem);
    if (!value || item->pszText == nullptr || item->cchTextMax <= 0) {
        return 0;
    }
    // At most cchTextMax - 1 characters are copied and then terminated: a value of 6 characters
    // with cchTextMax 4 gives its first 3 characters, and the answer is 3.
    const std::size_t n = std::min(value->size(), static_cast<std::size_t>(item->cchTextMax - 1));
    std::wmemcpy(item->pszText, value->data(), n);
    item->pszText[n] = L'\0';
    return static_cast<LRESULT>(n);
}

LRESULT ListViewModel::StateMessage(UINT message, int index, LPARAM lParam) {
    switch (message) {
        case LVM_SETITEMSTATE: {
            // Row -1 is every row.
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            // The row is checked before anything changes, so a bad row changes nothing; -1 passes
            // the check and reaches every row.
            if (item == nullptr || (index != -1 && !IsRow(index))) {
                return FALSE;
            }
            for (int i = 0; i < RowCount(); ++i) {
                if (index == -1 || i == index) {
                    SetRowState(i, item->state, item->stateMask);
                }
            }
            return TRUE;
        }
        case LVM_GETITEMSTATE:
            // lParam is the mask of states asked for, so only those bits of the row's state come
            // back.
            return IsRow(index) ? static_cast<LRESULT>(RowState(index) & lParam) : 0;
        case LVM_GETNEXTITEM: {
            // The first row after `index` (-1: from the first) in each state that lParam asks for.
            const bool wantSelected = (lParam & LVNI_SELECTED) != 0;
            const bool wantFocused = (lParam & LVNI_FOCUSED) != 0;
            // With neither flag in lParam any row matches, so the answer is simply the next row:
            // index 2 in a list of 5 rows gives 3, and index 4 gives -1.
            for (int i = std::max(index + 1, 0); i < RowCount(); ++i) {
                const UINT state = RowState(i);
                if ((!wantSelected || (state & LVIS_SELECTED)) &&
                    (!wantFocused || (state & LVIS_FOCUSED))) {
                    return i;
                }
            }
            return -1;
        }
        default:  // LVM_GETSELECTEDCOUNT
            return SelectedCount();
    }
}

LRESULT ListViewModel::StyleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD previous = m_extended;
            // A zero mask means every bit: with the style at 0x5, wParam 0x4 and lParam 0 leave
            // 0x1, and the answer is the previous 0x5.
            const DWORD mask = wParam == 0 ? 0xFFFFFFFF : static_cast<DWORD>(wParam);
            m_extended = (m_extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
            ExtendedStyleChanged(previous);
            return previous;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return m_extended;
        default: {  // LVM_SETBKCOLOR
            QPalette colours = m_view->palette();
            // The list's background is the palette's Base role.
            colours.setColor(QPalette::Base, ToQColor(static_cast<COLORREF>(lParam)));
            m_view->setPalette(colours);
            return TRUE;
        }
    }
}

}  // namespace platform::ui::detail
