// The tab control: a row of tabs (text and a picture of the control's image list) above a framed
// panel. The program places its pages over the panel (TCM_ADJUSTRECT tells where); the control
// only shows which tab is chosen and tells the parent when the user chooses another.
#pragma once

#include <QTabBar>
#include <QWidget>

#include "host.h"
#include "platform/ui/image_list.h"

namespace platform::ui::detail {

class TabHost : public Host<QWidget> {
  public:
    TabHost(HWND hwnd, QWidget* parent);

    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The control's messages, one handler per group.
    LRESULT TabMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    LRESULT ImageMessage(UINT message, LPARAM lParam);
    LRESULT ItemMessage(UINT message, int index, LPARAM lParam);
    // TCM_INSERTITEMW and TCM_SETITEMW.
    LRESULT StoreItem(UINT message, int index, const TCITEMW* item);
    LRESULT ReadItem(int index, TCITEMW* item) const;
    LRESULT SelectionMessage(UINT message, int index);
    LRESULT GeometryMessage(UINT message, WPARAM wParam, LPARAM lParam) const;
    bool IsTab(int index) const;
    // The user chose tab `index`: the parent may keep the old one (TCN_SELCHANGING).
    void UserChose(int index);
    void ShowPicture(int index);
    void PaintPanel();
    int BarHeight() const;

    QTabBar* m_bar;
    HIMAGELIST m_images = nullptr;
    // What TCM_GETCURSEL answers: the tab bar has already moved when it reports a choice.
    int m_current = -1;
    int m_rowHeight = 0;
    bool m_quiet = false;
};

}  // namespace platform::ui::detail
