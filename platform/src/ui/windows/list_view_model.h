// The list control's messages that its report and icon views share. Each view keeps its rows in
// its own toolkit widget and gives the model a few operations on them; the model answers the
// messages over those operations, so both views answer them alike.
#pragma once

#include <QAbstractItemView>
#include <optional>
#include <string>

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

namespace platform::ui::detail {

class ListViewModel {
  public:
    explicit ListViewModel(QAbstractItemView* view) : m_view(view) {}
    virtual ~ListViewModel() = default;
    ListViewModel(const ListViewModel&) = delete;
    ListViewModel& operator=(const ListViewModel&) = delete;

    // The shared messages; handled false for any other message.
    LRESULT ListMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    // A released left button at lParam's point (the window's own coordinates): NM_CLICK to the
    // parent, with the row under the point. The toolkit has moved the selection by then, as
    // Windows reports the click after the button is released.
    void ReportClick(HWND hwnd, LPARAM lParam);

    DWORD ExtendedStyle() const { return m_extended; }

  protected:
    // The view's rows, by position.
    virtual int RowCount() const = 0;
    // A new row at `at` (already within 0..RowCount()) from the item's fields.
    virtual void InsertRow(int at, const LVITEMW& item) = 0;
    virtual bool DeleteRow(int row) = 0;
    virtual void DeleteAllRows() = 0;
    // A row's text in a column; false or nothing when the view has no such row or column.
    virtual bool SetRowText(int row, int column, const QString& text) = 0;
    virtual std::optional<std::wstring> RowText(int row, int column) const = 0;
    // A row's LVIS_* state, and changing the states that mask names.
    virtual UINT RowState(int row) const = 0;
    virtual void SetRowState(int row, UINT state, UINT mask) = 0;
    virtual int SelectedCount() const = 0;
    // The extended style changed from previous to ExtendedStyle().
    virtual void ExtendedStyleChanged(DWORD /*previous*/) {}

    bool IsRow(int row) const { return row >= 0 && row < RowCount(); }

  private:
    LRESULT ItemsMessage(UINT message, int index, LPARAM lParam);
    LRESULT TextMessage(UINT message, int index, LVITEMW* item);
    LRESULT StateMessage(UINT message, int index, LPARAM lParam);
    LRESULT StyleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    QAbstractItemView* m_view;
    DWORD m_extended = 0;
};

}  // namespace platform::ui::detail
