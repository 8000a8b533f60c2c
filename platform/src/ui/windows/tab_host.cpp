/*
 * A tab control made of a QTabBar across the top and a styled panel below it, driven by TCM_
 * messages. Each tab's text is the bar's tab text, and its image index and lParam live in the
 * tab's data map. m_current mirrors the chosen tab. Program-made changes set m_quiet, so the bar's
 * currentChanged signal reaches UserChose only for the user's own choices. UserChose asks the
 * parent with TCN_SELCHANGING, which may refuse, then reports TCN_SELCHANGE. Messages pass
 * HostBase first and then go to TabMessage, which hands each group to its own method.
 */
#include "tab_host.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionTabWidgetFrame>
#include <algorithm>
#include <cwchar>
#include <vector>

#include "host_notify.h"
#include "image_list_internal.h"

namespace platform::ui::detail {
namespace {

// The panel's border, inside which the pages go.
constexpr int kPanelBorder = 2;

}  // namespace

// The panel draws its own edge, so the bar has no base line. Tabs keep their natural widths, and
// scroll buttons appear when the tabs overflow.
TabHost::TabHost(HWND hwnd, QWidget* parent) : Host(hwnd, parent), m_bar(new QTabBar(this)) {
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    m_bar->move(0, 0);
    // The row is as high as a tab with a small picture from the start, so that the panel (and
    // the pages over it) stays where it is when the program gives the tabs their pictures.
    const int probe = m_bar->addTab(QIcon(QPixmap(16, 16)), QStringLiteral("Tab"));
    m_rowHeight = m_bar->sizeHint().height();
    m_bar->removeTab(probe);
    // The bar reports every change of its current tab; only those made while m_quiet is clear
    // count as the user's.
    QObject::connect(m_bar, &QTabBar::currentChanged, [this](int index) {
        if (!m_quiet) {
            UserChose(index);
        }
    });
}

int TabHost::BarHeight() const {
    // Never lower than the probed row height, but higher once larger pictures from the image list
    // make the bar taller.
    return std::max(m_rowHeight, m_bar->sizeHint().height());
}

void TabHost::resizeEvent(QResizeEvent* event) {
    Host::resizeEvent(event);
    // The bar spans the full width after every resize, at its current height.
    m_bar->resize(width(), BarHeight());
}

void TabHost::paintEvent(QPaintEvent* event) {
    HandlePaint(event, [this] { PaintPanel(); });
}

void TabHost::PaintPanel() {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The panel starts one pixel above the bar's bottom so that the tabs sit on its top edge. With
    // a height of 200 and a 24-pixel bar, it runs from y 23, 177 high, and ends at row 199.
    frame.rect = QRect(0, BarHeight() - 1, width(), height() - BarHeight() + 1);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = m_bar->size();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

void TabHost::UserChose(int index) {
    NMHDR asking;
    asking.code = TCN_SELCHANGING;
    // A nonzero answer refuses the change: the bar goes quietly back to m_current, and no
    // TCN_SELCHANGE follows.
    if (NotifyParentNm(Hwnd(), &asking) != 0) {
        m_quiet = true;
        m_bar->setCurrentIndex(m_current);
        m_quiet = false;
        return;
    }
    m_current = index;
    NMHDR told;
    told.code = TCN_SELCHANGE;
    NotifyParentNm(Hwnd(), &told);
}

void TabHost::ShowPicture(int index) {
    // A tab with no stored image index reads as -1.
    const int image = m_bar->tabData(index).toMap().value("image", -1).toInt();
    const std::vector<QImage> pictures = ImageListPictures(m_images);
    // The picture shows only for an index inside the image list; any other index, including -1,
    // clears the tab's icon.
    if (image >= 0 && image < static_cast<int>(pictures.size())) {
        m_bar->setIconSize(ImageListSize(m_images));
        m_bar->setTabIcon(index,
                          QIcon(QPixmap::fromImage(pictures[static_cast<std::size_t>(image)])));
    } else {
        m_bar->setTabIcon(index, QIcon());
    }
}

LRESULT TabHost::ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    // Messages that the common host handles stop here with 0.
    if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
        return 0;
    }
    *handled = true;
    // Starts out as handled; TabMessage clears the flag for messages it does not know.
    return TabMessage(message, wParam, lParam, handled);
}

LRESULT TabHost::TabMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    switch (message) {
        case TCM_SETIMAGELIST:
        case TCM_GETIMAGELIST:
            return ImageMessage(message, lParam);
        case TCM_GETITEMCOUNT:
        case TCM_INSERTITEMW:
        case TCM_SETITEMW:
        case TCM_GETITEMW:
        case TCM_DELETEITEM:
        case TCM_DELETEALLITEMS:
            return ItemMessage(message, static_cast<int>(wParam), lParam);
        case TCM_GETCURSEL:
        case TCM_SETCURSEL:
            return SelectionMessage(message, static_cast<int>(wParam));
        case TCM_GETITEMRECT:
        case TCM_ADJUSTRECT:
            return GeometryMessage(message, wParam, lParam);
        default:
            *handled = false;
            return 0;
    }
}

bool TabHost::IsTab(int index) const {
    return index >= 0 && index < m_bar->count();
}

// Setting a list stores only the handle and returns the one before it. Every tab's picture is
// redrawn from the new list, and the bar is resized because the icon size may change its height.
LRESULT TabHost::ImageMessage(UINT message, LPARAM lParam) {
    if (message == TCM_GETIMAGELIST) {
        return reinterpret_cast<LRESULT>(m_images);
    }
    HIMAGELIST previous = m_images;
    m_images = reinterpret_cast<HIMAGELIST>(lParam);
    for (int i = 0; i < m_bar->count(); ++i) {
        ShowPicture(i);
    }
    m_bar->resize(width(), BarHeight());
    return reinterpret_cast<LRESULT>(previous);
}

LRESULT TabHost::ItemMessage(UINT message, int index, LPARAM lParam) {
    switch (message) {
        case TCM_GETITEMCOUNT:
            return m_bar->count();
        case TCM_INSERTITEMW:
        case TCM_SETITEMW:
            return StoreItem(message, index, reinterpret_cast<const TCITEMW*>(lParam));
        case TCM_GETITEMW:
            return ReadItem(index, reinterpret_cast<TCITEMW*>(lParam));
        case TCM_DELETEITEM:
            if (!IsTab(index)) {
                return FALSE;
            }
            // Quiet, so the bar's own move to another tab is not reported. m_current follows the
            // bar, and is -1 once no tab is left.
            m_quiet = true;
            m_bar->removeTab(index);
            m_current = m_bar->currentIndex();
            m_quiet = false;
            return TRUE;
        default:  // TCM_DELETEALLITEMS
            // m_current becomes -1, so the next tab inserted is chosen at once by StoreItem.
            m_quiet = true;
            while (m_bar->count() > 0) {
                m_bar->removeTab(0);
            }
            m_current = -1;
            m_quiet = false;
            return TRUE;
    }
}

LRESULT TabHost::StoreItem(UINT message, int index, const TCITEMW* item) {
    // On failure, TCM_SETITEMW answers FALSE and TCM_INSERTITEMW answers -1.
    if (item == nullptr || (message == TCM_SETITEMW && !IsTab(index))) {
        return message == TCM_SETITEMW ? FALSE : -1;
    }
    int at = index;
    m_quiet = true;
    if (message == TCM_INSERTITEMW) {
        // The position is clamped into the bar: with 3 tabs, 10 appends at 3 and -2 inserts at 0.
        // Each new tab starts with no image and an lParam of 0.
        at = m_bar->insertTab(std::clamp(index, 0, m_bar->count()), QString());
        m_bar->setTabData(at, QVariantMap{{"image", -1}, {"param", 0}});
    }
    QVariantMap fields = m_bar->tabData(at).toMap();
    if ((item->mask & TCIF_TEXT) && item->pszText != nullptr) {
        m_bar->setTabText(at, QString::fromWCharArray(item->pszText));
    }
    if (item->mask & TCIF_IMAGE) {
        fields["image"] = item->iImage;
    }
    if (item->mask & TCIF_PARAM) {
        // Kept as qlonglong so that a 64-bit lParam survives the round trip through QVariant.
        fields["param"] = QVariant::fromValue<qlonglong>(item->lParam);
    }
    m_bar->setTabData(at, fields);
    ShowPicture(at);
    // The first tab is chosen when it comes, as Windows chooses it.
    if (m_current < 0) {
        m_bar->setCurrentIndex(at);
    }
    // Inserting before the current tab moves the bar's current index, and reading it back keeps
    // m_current in step; with tab 1 current, an insert at 0 makes it 2.
    m_current = m_bar->currentIndex();
    m_quiet = false;
    // A new picture may change the bar's height, so the bar is resized after every store.
    m_bar->resize(width(), BarHeight());
    // An insert answers the new tab's index, and a set answers TRUE.
    return message == TCM_SETITEMW ? TRUE : at;
}

LRESULT TabHost::ReadItem(int index, TCITEMW* item) const {
    if (item == nullptr || !IsTab(index)) {
        return FALSE;
    }
    const QVariantMap fields = m_bar->tabData(index).toMap();
    if ((item->mask & TCIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
        const std::wstring text = m_bar->tabText(index).toStdWString();
        // At most cchTextMax - 1 characters are copied, then a terminator; "Settings" with
        // cchTextMax 5 gives "Sett".
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
        std::wmemcpy(item->pszText, text.data(), n);
        item->pszText[n] = L'\0';
    }
    if (item->mask & TCIF_IMAGE) {
        item->iImage = fields.value("image", -1).toInt();
    }
    if (item->mask & TCIF_PARAM) {
        item->lParam = static_cast<LPARAM>(fields.value("param", 0).toLongLong());
    }
    return TRUE;
}

LRESULT TabHost::SelectionMessage(UINT message, int index) {
    // -1 when there is no tab.
    if (message == TCM_GETCURSEL) {
        return m_current;
    }
    // The program's choice is not reported, as on Windows.
    if (!IsTab(index)) {
        return -1;
    }
    const int previous = m_current;
    m_quiet = true;
    m_bar->setCurrentIndex(index);
    m_quiet = false;
    m_current = index;
    // Answers the tab chosen before, or -1 when none was.
    return previous;
}

LRESULT TabHost::GeometryMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    auto* rect = reinterpret_cast<RECT*>(lParam);
    if (message == TCM_GETITEMRECT) {
        const int index = static_cast<int>(wParam);
        if (rect == nullptr || !IsTab(index)) {
            return FALSE;
        }
        // The bar sits at the host's origin, so its tab rectangles are already in the host's
        // coordinates.
        const QRect tab = m_bar->tabRect(index);
        *rect = RECT{tab.left(), tab.top(), tab.right() + 1, tab.bottom() + 1};
        return TRUE;
    }
    // TCM_ADJUSTRECT. FALSE: the panel's inside for a control rectangle; TRUE: the other way
    // round.
    if (rect == nullptr) {
        return 0;
    }
    // With wParam FALSE a control rectangle shrinks to the display area: 0,0,200,150 with a
    // 24-pixel bar becomes 2,26,198,148. With TRUE the same amounts grow it back.
    const int sign = wParam != 0 ? -1 : 1;
    rect->left += sign * kPanelBorder;
    rect->right -= sign * kPanelBorder;
    rect->top += sign * (BarHeight() + kPanelBorder);
    rect->bottom -= sign * kPanelBorder;
    return 0;
}

}  // namespace platform::ui::detail
