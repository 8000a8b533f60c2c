/*
 * Shows list-view items as a wrapping grid of icons on a QListWidget and answers list-view
 * messages. ClassProc lets the base handle a message first, and sends NM_CLICK after a handled
 * left-button release. Everything else goes to ListMessage, which marks unknown messages as
 * unhandled. Each item stores its picture index under kImageRole. ShowPictures rebuilds every icon
 * from the normal image list whenever that list or the items change. Selection and current item
 * are reported as LVIS_SELECTED and LVIS_FOCUSED through StateOf and SetState.
 */
#include "icon_list_host.h"

#include <QPixmap>
#include <algorithm>
#include <cwchar>

#include "drawing_internal.h"
#include "host_notify.h"
#include "image_list_internal.h"

namespace platform::ui::detail {
namespace {

// Windows' icon spacing when the program sets none.
const QSize kDefaultSpacing(75, 70);
// Where an item keeps the number of its picture.
constexpr int kImageRole = Qt::UserRole + 1;

}  // namespace

// Items sit in fixed grid cells of m_spacing. They cannot be dragged, wrap left to right and
// reflow on resize. Icons are 32x32 until an image list gives its own size.
IconListHost::IconListHost(HWND hwnd, QWidget* parent) : Host(hwnd, parent) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setFlow(QListView::LeftToRight);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionRectVisible(false);
    m_spacing = kDefaultSpacing;
    setGridSize(m_spacing);
    setIconSize(QSize(32, 32));
}

void IconListHost::ApplyStyle(DWORD style, DWORD) {
    // LVS_SINGLESEL allows one selected item; otherwise the toolkit's extended selection is used.
    setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection);
}

LRESULT IconListHost::ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
        // The click is reported once the toolkit has moved the selection, as Windows reports it
        // after the button is released.
        if (message == WM_LBUTTONUP) {
            NMLISTVIEW click;
            click.hdr.code = NM_CLICK;
            // The lParam point is in the widget's coordinates. It is mapped into the viewport for
            // itemAt, while ptAction keeps the unmapped point; a miss reports iItem -1.
            const QPoint at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            QListWidgetItem* item = itemAt(viewport()->mapFrom(this, at));
            click.iItem = item != nullptr ? row(item) : -1;
            click.ptAction = POINT{at.x(), at.y()};
            NotifyParentNm(Hwnd(), &click.hdr);
        }
        return 0;
    }
    *handled = true;
    return ListMessage(message, wParam, lParam, handled);
}

LRESULT IconListHost::ListMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    const int index = static_cast<int>(wParam);
    switch (message) {
        case LVM_SETIMAGELIST: {
            // An unknown list type is ignored and returns 0. Setting a list returns the previous
            // handle, and only the normal list redraws the pictures.
            HIMAGELIST* slot = wParam == LVSIL_NORMAL  ? &m_normal
                               : wParam == LVSIL_SMALL ? &m_small
                               : wParam == LVSIL_STATE ? &m_state
                                                       : nullptr;
            if (slot == nullptr) {
                return 0;
            }
            HIMAGELIST previous = *slot;
            *slot = reinterpret_cast<HIMAGELIST>(lParam);
            if (slot == &m_normal) {
                ShowPictures();
            }
            return reinterpret_cast<LRESULT>(previous);
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL  ? m_normal
                                             : wParam == LVSIL_SMALL ? m_small
                                             : wParam == LVSIL_STATE ? m_state
                                                                     : nullptr);
        case LVM_SETICONSPACING: {
            const QSize previous = m_spacing;
            // Each half is read as a signed 16-bit value, so 0xFFFF gives -1 and restores the
            // default: 75 wide or 70 high. The old spacing is returned packed the same way.
            const int cx = static_cast<short>(LOWORD(static_cast<DWORD>(lParam)));
            const int cy = static_cast<short>(HIWORD(static_cast<DWORD>(lParam)));
            m_spacing = QSize(cx < 0 ? kDefaultSpacing.width() : cx,
                              cy < 0 ? kDefaultSpacing.height() : cy);
            setGridSize(m_spacing);
            return MAKELPARAM(static_cast<WORD>(previous.width()),
                              static_cast<WORD>(previous.height()));
        }
        case LVM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            return item == nullptr ? -1 : InsertItem(*item);
        }
        case LVM_SETITEMTEXTW:
        case LVM_GETITEMTEXTW: {
            auto* info = reinterpret_cast<LVITEMW*>(lParam);
            QListWidgetItem* item = this->item(index);
            // Only sub-item 0 exists; anything else fails.
            if (info == nullptr || item == nullptr || info->iSubItem != 0) {
                return message == LVM_SETITEMTEXTW ? FALSE : 0;
            }
            if (message == LVM_SETITEMTEXTW) {
                item->setText(info->pszText != nullptr ? QString::fromWCharArray(info->pszText)
                                                       : QString());
                return TRUE;
            }
            if (info->pszText == nullptr || info->cchTextMax <= 0) {
                return 0;
            }
            const std::wstring value = item->text().toStdWString();
            // At most cchTextMax - 1 characters are copied, then a terminator. For example,
            // "Documents" with cchTextMax 5 gives "Docu" and returns 4.
            const std::size_t n =
                std::min(value.size(), static_cast<std::size_t>(info->cchTextMax - 1));
            std::wmemcpy(info->pszText, value.data(), n);
            info->pszText[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        case LVM_GETITEMCOUNT:
            return count();
        case LVM_DELETEITEM:
            if (QListWidgetItem* item = takeItem(index)) {
                delete item;
                return TRUE;
            }
            return FALSE;
        case LVM_DELETEALLITEMS:
            clear();
            return TRUE;
        case LVM_SETITEMSTATE: {
            const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
            // An index of -1 applies the state to every item.
            if (info == nullptr || (index != -1 && this->item(index) == nullptr)) {
                return FALSE;
            }
            for (int i = 0; i < count(); ++i) {
                if (index == -1 || i == index) {
                    SetState(this->item(i), info->state, info->stateMask);
                }
            }
            return TRUE;
        }
        case LVM_GETITEMSTATE: {
            const QListWidgetItem* item = this->item(index);
            // lParam is the mask of state bits the caller wants.
            return item == nullptr ? 0 : static_cast<LRESULT>(StateOf(item) & lParam);
        }
        case LVM_GETNEXTITEM: {
            const bool wantSelected = (lParam & LVNI_SELECTED) != 0;
            const bool wantFocused = (lParam & LVNI_FOCUSED) != 0;
            // The search starts after index, or at 0 when index is -1. It returns the first item
            // that has every requested bit, and with neither flag that is simply the next item.
            for (int i = std::max(index + 1, 0); i < count(); ++i) {
                const UINT state = StateOf(this->item(i));
                if ((!wantSelected || (state & LVIS_SELECTED)) &&
                    (!wantFocused || (state & LVIS_FOCUSED))) {
                    return i;
                }
            }
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            return static_cast<LRESULT>(selectedItems().size());
        case LVM_GETITEMRECT:
            return ItemRect(index, reinterpret_cast<RECT*>(lParam));
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD previous = m_extended;
            // A zero mask in wParam changes every bit.
            const DWORD mask = wParam == 0 ? 0xFFFFFFFF : static_cast<DWORD>(wParam);
            m_extended = (m_extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
            return previous;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return m_extended;
        case LVM_SETBKCOLOR: {
            QPalette colours = palette();
            colours.setColor(QPalette::Base, ToQColor(static_cast<COLORREF>(lParam)));
            setPalette(colours);
            return TRUE;
        }
        default:
            *handled = false;
            return 0;
    }
}

int IconListHost::InsertItem(const LVITEMW& info) {
    // The position is clamped, and the actual position is returned: iItem 99 in a 3-item list
    // inserts at 3.
    const int at = std::clamp(info.iItem, 0, count());
    auto* item = new QListWidgetItem;
    if ((info.mask & LVIF_TEXT) && info.pszText != nullptr) {
        item->setText(QString::fromWCharArray(info.pszText));
    }
    // Without LVIF_IMAGE the index is -1, so ShowPictures gives the item no icon.
    item->setData(kImageRole, (info.mask & LVIF_IMAGE) ? info.iImage : -1);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    insertItem(at, item);
    if (info.mask & LVIF_STATE) {
        SetState(item, info.state, info.stateMask);
    }
    ShowPictures();
    return at;
}

UINT IconListHost::StateOf(const QListWidgetItem* item) const {
    UINT state = 0;
    if (item->isSelected()) {
        state |= LVIS_SELECTED;
    }
    if (currentItem() == item) {
        state |= LVIS_FOCUSED;
    }
    return state;
}

void IconListHost::SetState(QListWidgetItem* item, UINT state, UINT mask) {
    if (mask & LVIS_SELECTED) {
        item->setSelected((state & LVIS_SELECTED) != 0);
    }
    // The focus can be set here but not cleared. NoUpdate moves the current item without changing
    // the selection.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
        setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
}

void IconListHost::ShowPictures() {
    const std::vector<QImage> pictures = ImageListPictures(m_normal);
    const QSize size = ImageListSize(m_normal);
    // The icon size follows the image list only when that list reports a non-empty size.
    if (!size.isEmpty()) {
        setIconSize(size);
    }
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* item = this->item(i);
        const int image = item->data(kImageRole).toInt();
        // An item whose index is outside the list's pictures loses its icon.
        if (image >= 0 && image < static_cast<int>(pictures.size())) {
            const QPixmap pixmap = QPixmap::fromImage(pictures[static_cast<std::size_t>(image)]);
            QIcon icon;
            // The selected item shows the same picture: the program marks the choice itself.
            icon.addPixmap(pixmap, QIcon::Normal);
            icon.addPixmap(pixmap, QIcon::Selected);
            item->setIcon(icon);
        } else {
            item->setIcon(QIcon());
        }
    }
    viewport()->update();
}

LRESULT IconListHost::ItemRect(int index, RECT* rect) const {
    const QListWidgetItem* item = this->item(index);
    if (rect == nullptr || item == nullptr) {
        return FALSE;
    }
    QRect area = visualItemRect(item);
    // On input, rect->left selects the part wanted. LVIR_ICON gives the icon centred horizontally
    // at the top of the item's cell.
    if (rect->left == LVIR_ICON) {
        const QSize icon = iconSize();
        area = QRect(area.left() + (area.width() - icon.width()) / 2, area.top(), icon.width(),
                     icon.height());
    }
    // Viewport coordinates are moved into the widget's coordinates, and right and bottom are made
    // exclusive by adding 1.
    area.translate(viewport()->mapTo(this, QPoint(0, 0)));
    *rect = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    return TRUE;
}

}  // namespace platform::ui::detail
