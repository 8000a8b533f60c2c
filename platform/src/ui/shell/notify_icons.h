// The notification area's icons, and what shows them in a desktop's tray.
#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/types.h"

namespace platform::ui::detail {

// Shows one icon in the desktop's tray and reports the mouse on it as mouse messages.
class TrayPresenter {
  public:
    virtual ~TrayPresenter() = default;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetTip(const QString& tip) = 0;
    // Where the icon is on the screen, when it is in a tray.
    virtual std::optional<QRect> Geometry() const = 0;
};

using MouseReport = std::function<void(UINT mouseMessage)>;

// A presenter for the desktop the process runs on, or null when it has no tray.
std::unique_ptr<TrayPresenter> MakeTrayPresenter(MouseReport report);

// The icons of a window that goes away go with it.
void RemoveWindowNotifyIcons(HWND hwnd);
void RemoveAllNotifyIcons();

}  // namespace platform::ui::detail
