#include "platform/ui/message_box.h"

#include <algorithm>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"

namespace platform {

namespace {

constexpr int kTextWidth = 320;
constexpr int kMargin = 12;
constexpr int kLineHeight = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
// About this many characters of the box's font fit one line of the text.
constexpr std::size_t kCharsPerLine = 48;

// Lines the text takes when wrapped at kCharsPerLine, counting its own line breaks.
int LinesFor(const std::wstring& text) {
    int lines = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        lines += static_cast<int>(
            std::max<std::size_t>(1, (end - start + kCharsPerLine - 1) / kCharsPerLine));
        start = end + 1;
    }
    return lines;
}

ui::DialogTemplate BoxTemplate(const std::wstring& text, const std::wstring& caption) {
    const int textHeight = LinesFor(text) * kLineHeight;
    ui::DialogTemplate box;
    box.title = caption;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    box.width = kTextWidth + 2 * kMargin;
    box.height = textHeight + kButtonHeight + 3 * kMargin;
    box.fontFace = L"Tahoma";
    box.fontHeight = 13;
    ui::DialogControl label;
    label.className = kStaticClass;
    label.id = 0xFFFF;
    label.text = text;
    label.rect = RECT{kMargin, kMargin, kMargin + kTextWidth, kMargin + textHeight};
    label.style = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
    ui::DialogControl ok;
    ok.className = kButtonClass;
    ok.id = IDOK;
    ok.text = L"OK";
    const int left = (box.width - kButtonWidth) / 2;
    const int top = box.height - kMargin - kButtonHeight;
    ok.rect = RECT{left, top, left + kButtonWidth, top + kButtonHeight};
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    box.controls = {label, ok};
    return box;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT /*type*/) {
    ui::Dialog box(0, owner != nullptr ? ui::Window::FromHandle(owner) : nullptr);
    box.SetTemplate(
        BoxTemplate(text != nullptr ? text : L"", caption != nullptr ? caption : L"Error"));
    // Closing the box by its frame is as good as OK: there is no other answer.
    const INT_PTR result = box.DoModal();
    return result == IDOK || result == IDCANCEL ? IDOK : 0;
}

}  // namespace platform
