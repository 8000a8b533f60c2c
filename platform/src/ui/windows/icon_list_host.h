// The list control's icon view: a grid of pictures from the list's normal image list, with
// Windows' item state (selected, focused), its click notification and its messages.
#pragma once

#include <QListWidget>

#include "host.h"
#include "list_view_model.h"
#include "platform/ui/image_list.h"

namespace platform::ui::detail {

class IconListHost : public Host<QListWidget>, public ListViewModel {
  public:
    IconListHost(HWND hwnd, QWidget* parent);

    void ApplyStyle(DWORD style, DWORD exStyle) override;
    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

  protected:
    int RowCount() const override;
    void InsertRow(int at, const LVITEMW& item) override;
    bool DeleteRow(int row) override;
    void DeleteAllRows() override;
    bool SetRowText(int row, int column, const QString& text) override;
    std::optional<std::wstring> RowText(int row, int column) const override;
    UINT RowState(int row) const override;
    void SetRowState(int row, UINT state, UINT mask) override;
    int SelectedCount() const override;

  private:
    // The messages of the pictures and their places, which only the icon view has.
    LRESULT PictureMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Shows each item's picture as the image list holds it now.
    void ShowPictures();
    LRESULT ItemRect(int index, RECT* rect) const;

    HIMAGELIST m_normal = nullptr;
    HIMAGELIST m_small = nullptr;
    HIMAGELIST m_state = nullptr;
    QSize m_spacing;
};

}  // namespace platform::ui::detail
