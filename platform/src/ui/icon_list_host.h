// The list control's icon view: a grid of pictures from the list's normal image list, with
// Windows' item state (selected, focused), its click notification and its messages.
#pragma once

#include <QListWidget>

#include "host.h"
#include "platform/ui/image_list.h"

namespace platform::ui::detail {

class IconListHost : public Host<QListWidget> {
  public:
    IconListHost(HWND hwnd, QWidget* parent);

    void ApplyStyle(DWORD style, DWORD exStyle) override;
    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

  private:
    LRESULT ListMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    int InsertItem(const LVITEMW& item);
    UINT StateOf(const QListWidgetItem* item) const;
    void SetState(QListWidgetItem* item, UINT state, UINT mask);
    // Shows each item's picture as the image list holds it now.
    void ShowPictures();
    LRESULT ItemRect(int index, RECT* rect) const;

    HIMAGELIST m_normal = nullptr;
    HIMAGELIST m_small = nullptr;
    HIMAGELIST m_state = nullptr;
    QSize m_spacing;
    DWORD m_extended = 0;
};

}  // namespace platform::ui::detail
