/*
 * Shows a list view's icon mode as a QListWidget grid of fixed-size cells that wrap left to right.
 * ListViewModel's generic list messages reach the widget through the row hooks here, such as
 * InsertRow, RowState and SetRowState. This host itself answers the image-list, icon-spacing and
 * item-rectangle messages. Each item keeps its picture number under kImageRole, and ShowPictures
 * turns those numbers into icons from the normal image list whenever that list or the items
 * change.
 */
#include "icon_list_host.h"

#include <QPixmap>

#include "drawing_internal.h"
#include "image_list_internal.h"

namespace platform::ui::detail {
namespace {

// Windows' icon spacing when the program sets none.
const QSize kDefaultSpacing(75, 70);
// Where an item keeps the number of its picture.
constexpr int kImageRole = Qt::UserRole + 1;

}  // namespace

// Icons start at 32 by 32 until a normal image list with a non-empty size is set. Items cannot be
// dragged.
IconListHost::IconListHost(HWND hwnd, QWidget* parent) : Host(hwnd, parent), ListViewModel(this) {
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

// Only the selection mode follows the style; the view type was fixed when MakeHost chose this
// host.
void IconListHost::ApplyStyle(DWORD style, DWORD) {
    setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection);
}

// As in the report view, a button-up handled by the base also goes to ReportClick. The four
// picture messages stay here, and all other messages go to ListMessage.
LRESULT IconListHost::ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
        if (message == WM_LBUTTONUP) {
            ReportClick(Hwnd(), lParam);
        }
        return 0;
    }
    *handled = true;
    switch (message) {
        case LVM_SETIMAGELIST:
        case LVM_GETIMAGELIST:
        case LVM_SETICONSPACING:
        case LVM_GETITEMRECT:
            return PictureMessage(message, wParam, lParam);
        default:
            return ListMessage(message, wParam, lParam, handled);
    }
}

LRESULT IconListHost::PictureMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case LVM_SETIMAGELIST: {
            // An unknown list kind changes nothing and returns null. Only a new normal list
            // redraws the pictures; the small and state lists are stored and returned but never
            // drawn.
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
            // Each half is read as a signed 16-bit value, and a negative half falls back to the
            // default; for example, cx -1 with cy 80 gives 75 by 80. The previous spacing is
            // returned packed the same way.
            const int cx = static_cast<short>(LOWORD(static_cast<DWORD>(lParam)));
            const int cy = static_cast<short>(HIWORD(static_cast<DWORD>(lParam)));
            m_spacing = QSize(cx < 0 ? kDefaultSpacing.width() : cx,
                              cy < 0 ? kDefaultSpacing.height() : cy);
            setGridSize(m_spacing);
            return MAKELPARAM(static_cast<WORD>(previous.width()),
                              static_cast<WORD>(previous.height()));
        }
        default:  // LVM_GETITEMRECT
            return ItemRect(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
    }
}

int IconListHost::RowCount() const {
    return count();
}

void IconListHost::InsertRow(int at, const LVITEMW& info) {
    auto* item = new QListWidgetItem;
    if ((info.mask & LVIF_TEXT) && info.pszText != nullptr) {
        item->setText(QString::fromWCharArray(info.pszText));
    }
    // Image numbers index ImageListPictures; an out-of-range number shows no picture.
    item->setData(kImageRole, (info.mask & LVIF_IMAGE) ? info.iImage : -1);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    insertItem(at, item);
    if (info.mask & LVIF_STATE) {
        SetRowState(at, info.state, info.stateMask);
    }
    ShowPictures();
}

bool IconListHost::DeleteRow(int row) {
    delete takeItem(row);
    return true;
}

void IconListHost::DeleteAllRows() {
    clear();
}

// The icon view shows only the item's own text, no columns.
bool IconListHost::SetRowText(int row, int column, const QString& text) {
    if (column != 0) {
        return false;
    }
    item(row)->setText(text);
    return true;
}

std::optional<std::wstring> IconListHost::RowText(int row, int column) const {
    if (column != 0) {
        return std::nullopt;
    }
    return item(row)->text().toStdWString();
}

UINT IconListHost::RowState(int row) const {
    const QListWidgetItem* item = this->item(row);
    UINT state = 0;
    if (item->isSelected()) {
        state |= LVIS_SELECTED;
    }
    if (currentItem() == item) {
        state |= LVIS_FOCUSED;
    }
    return state;
}

void IconListHost::SetRowState(int row, UINT state, UINT mask) {
    QListWidgetItem* item = this->item(row);
    if (mask & LVIS_SELECTED) {
        item->setSelected((state & LVIS_SELECTED) != 0);
    }
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
        // NoUpdate moves the focus without touching the selection, so LVIS_FOCUSED and
        // LVIS_SELECTED stay independent.
        setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
}

int IconListHost::SelectedCount() const {
    return static_cast<int>(selectedItems().size());
}

void IconListHost::ShowPictures() {
    // Rebuilds every item's icon. When the list gives an empty size, the current icon size is
    // kept.
    const std::vector<QImage> pictures = ImageListPictures(m_normal);
    const QSize size = ImageListSize(m_normal);
    if (!size.isEmpty()) {
        setIconSize(size);
    }
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* item = this->item(i);
        const int image = item->data(kImageRole).toInt();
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
    // The caller passes the wanted part in rect->left. For LVIR_ICON, the picture is centred at
    // the top of the cell; for example, a 75-wide cell at 0 with a 32-wide icon gives a left of
    // 21.
    if (rect->left == LVIR_ICON) {
        const QSize icon = iconSize();
        area = QRect(area.left() + (area.width() - icon.width()) / 2, area.top(), icon.width(),
                     icon.height());
    }
    // Item rectangles are in viewport coordinates, so they are moved into the widget's own space,
    // and right and bottom become exclusive by adding 1.
    area.translate(viewport()->mapTo(this, QPoint(0, 0)));
    *rect = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    return TRUE;
}

}  // namespace platform::ui::detail
