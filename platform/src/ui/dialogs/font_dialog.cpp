// The font dialog: the toolkit's font dialog, run as Windows runs a common dialog (modal, the
// owner disabled, posted messages still flowing), with the choice given back as a LOGFONTW.

#include <QEventLoop>
#include <QFontDialog>
#include <QFontInfo>
#include <algorithm>
#include <cmath>
#include <cwchar>

#include "drawing_internal.h"
#include "message_queue.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/window_functions.h"
#include "window_internal.h"

namespace platform {
namespace {

// Screen pixels per inch, as Windows' font dialog assumes them.
constexpr double kPixelsPerInch = 96.0;

// Writes the chosen font into the caller's LOGFONTW and point size. The height is the negative of
// the pixel size, which LOGFONTW takes as the character height. For example, a 12-point font gives
// 12 * 96 / 72 = 16 pixels, so lfHeight is -16. The face name is the family that QFontInfo reports
// as actually matched, not the one that was requested.
void StoreFont(const QFont& font, bool effects, CHOOSEFONTW* choose) {
    LOGFONTW& out = *choose->lpLogFont;
    const QFontInfo info(font);
    const double pixels =
        font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * kPixelsPerInch / 72.0;
    out.lfHeight = -static_cast<LONG>(std::lround(pixels));
    out.lfWidth = 0;
    out.lfEscapement = 0;
    out.lfOrientation = 0;
    out.lfWeight = static_cast<LONG>(font.weight());
    out.lfItalic = font.italic() ? 1 : 0;
    out.lfUnderline = effects && font.underline() ? 1 : 0;
    out.lfStrikeOut = effects && font.strikeOut() ? 1 : 0;
    const std::wstring face = info.family().toStdWString();
    // The whole array is zeroed first, so the copy is always terminated, even when the face name
    // runs to LF_FACESIZE - 1 characters.
    std::fill(std::begin(out.lfFaceName), std::end(out.lfFaceName), L'\0');
    std::wcsncpy(out.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    // iPointSize is in tenths of a point and is computed from the unrounded pixel size: 16 pixels
    // gives 16 * 72 / 96 * 10 = 120.
    choose->iPointSize = static_cast<INT>(std::lround(pixels * 72.0 / kPixelsPerInch * 10.0));
}

BOOL RunFontDialog(CHOOSEFONTW* choose) {
    const bool initial = (choose->Flags & CF_INITTOLOGFONTSTRUCT) != 0;
    const bool effects = (choose->Flags & CF_EFFECTS) != 0;
    QWidget* ownerWidget = nullptr;
    if (choose->hwndOwner != nullptr) {
        if (ui::detail::RecordPtr record =
                ui::detail::WindowTable::Get().FindLocal(choose->hwndOwner)) {
            ownerWidget = record->widget;
        }
    }
    // With CF_INITTOLOGFONTSTRUCT the dialog starts from the caller's LOGFONTW; without it, it
    // starts from a default QFont.
    QFontDialog dialog(initial ? ui::detail::MakeQFont(*choose->lpLogFont) : QFont(), ownerWidget);
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(QStringLiteral("Font"));
    dialog.setWindowModality(Qt::ApplicationModal);

    // Only an owner that was enabled is disabled, so re-enabling it afterwards never enables a
    // window that the caller had disabled itself.
    const bool disableOwner = choose->hwndOwner != nullptr && IsWindowEnabled(choose->hwndOwner);
    if (disableOwner) {
        EnableWindow(choose->hwndOwner, FALSE);
    }
    ui::detail::MessageQueue& queue = ui::detail::MessageQueue::Get();
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    queue.AddModalLoop(&loop);
    {
        ui::detail::FrameScope frame(ui::detail::Frame::Modal);
        // If a quit is already pending, the loop is never entered; the dialog's result is then not
        // Accepted and the call returns FALSE.
        if (!queue.QuitPending()) {
            loop.exec();
        }
    }
    queue.RemoveModalLoop(&loop);
    // The owner may have been destroyed while the dialog ran, so IsWindow is checked before
    // re-enabling it.
    if (disableOwner && IsWindow(choose->hwndOwner)) {
        EnableWindow(choose->hwndOwner, TRUE);
    }
    if (dialog.result() != QDialog::Accepted) {
        return FALSE;
    }
    StoreFont(dialog.selectedFont(), effects, choose);
    return TRUE;
}

}  // namespace

BOOL ChooseFontW(CHOOSEFONTW* choose) {
    if (choose == nullptr || choose->lStructSize != sizeof(CHOOSEFONTW) ||
        choose->lpLogFont == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ui::detail::OnUi<BOOL>([&] { return RunFontDialog(choose); }, FALSE);
}

}  // namespace platform
