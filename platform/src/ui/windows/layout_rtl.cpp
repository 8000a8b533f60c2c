/*
 * Helpers for windows with WS_EX_LAYOUTRTL: whether a window is mirrored, the width of a child's
 * mirrored parent, and running a change that alters a window's width or its mirroring while each
 * hosted child window's rectangle is recorded before the change and set back after it.
 */
#include "layout_rtl.h"

#include <QWidget>
#include <utility>
#include <vector>

#include "host.h"
#include "window_internal.h"

namespace platform::ui::detail {

bool IsMirrored(const RecordPtr& record) {
    return record && (record->exStyle & WS_EX_LAYOUTRTL) != 0;
}

int MirroredParentWidth(const RecordPtr& child) {
    if (!child || !child->IsChild() || child->widget == nullptr) {
        return -1;
    }
    RecordPtr parent = WindowTable::Get().FindLocal(child->parent);
    if (!IsMirrored(parent) || parent->widget == nullptr) {
        return -1;
    }
    return parent->widget->width();
}

// Only direct children of the widget that are hosts with a window record count; other widgets are
// left to the change.
void KeepChildPlaces(const RecordPtr& record, const std::function<void()>& change) {
    std::vector<std::pair<RecordPtr, RECT>> places;
    if (record && record->widget != nullptr) {
        for (QObject* object : record->widget->children()) {
            auto* host = dynamic_cast<HostBase*>(object);
            if (host == nullptr || host->Hwnd() == nullptr) {
                continue;
            }
            RecordPtr child = WindowTable::Get().FindLocal(host->Hwnd());
            if (child && child->IsChild()) {
                places.emplace_back(child, WindowRectOf(child));
            }
        }
    }
    change();
    for (const auto& [child, rect] : places) {
        SetWindowRectOf(child, rect);
    }
}

}  // namespace platform::ui::detail
