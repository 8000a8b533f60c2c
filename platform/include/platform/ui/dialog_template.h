// Dialog templates: what a dialog holds before it is created, as text.
//
// A template names its controls with their ids, texts, places and options; the layer creates the
// dialog and its controls from it (dialog.h). The text form, one item per line, '#' to the end of a
// line being a comment:
//
//   dialog 2128
//       title "Tavrin Power Manager"
//       size 374 99                 # the client area, in pixels
//       font "Tahoma" 13 400        # face, cell height in pixels, weight
//       style caption sysmenu topmost
//       static   2048 ""   60 20 300 70
//       button   1    "OK" 142 62 90 25 default
//   end
//
// Dialog styles: popup (the default), child, caption, sysmenu, border, modalframe, visible,
// disabled, topmost, toolwindow, noactivate, controlparent, center, and a number (0x...) for
// further style bits. Control lines are "<type> <id> "<text>" <x> <y> <width> <height> [options]",
// types and their options:
//
//   static    left center right simple nowrap noprefix notify centerimage sunken
//             endellipsis pathellipsis wordellipsis
//   button    default ownerdraw multiline
//   checkbox  auto (the default) manual 3state lefttext
//   radio     auto (the default) manual
//   group
//   edit      readonly password number center right multiline
//   combo     dropdownlist (the default) dropdown simple sort
//   list      report icon smallicon list singlesel showselalways nocolumnheader nosortheader
//
// and for every control: hidden, disabled, tabstop, notabstop, group, border, clientedge,
// staticedge, vscroll, hscroll, rightalign, rtlreading, and a number (0x...) for further style
// bits. Buttons, edits, combo boxes and lists stop the tab key by default, the others do not.
// Texts are UTF-8 in double quotes, with \" and \\ as escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace platform::ui {

struct DialogControl {
    std::wstring className;  // "Static", "Button", "Edit", "ComboBox", "SysListView32"
    UINT id = 0;
    std::wstring text;
    RECT rect;  // in the dialog's client area
    DWORD style = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    UINT id = 0;
    std::wstring title;
    DWORD style = 0;
    DWORD exStyle = 0;
    int width = 0;  // the client area
    int height = 0;
    std::wstring fontFace;
    int fontHeight = 0;
    int fontWeight = 400;
    std::vector<DialogControl> controls;
};

// One template; none with a reason ("line 4: unknown control type 'btn'") when the text is not
// a single valid template.
[[nodiscard]] std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text,
                                                                std::string* error);

// A file of templates, each with its text as written (for a resource library to keep).
struct TemplateSource {
    UINT id = 0;
    std::string text;
};
[[nodiscard]] std::optional<std::vector<TemplateSource>> SplitDialogTemplates(std::string_view text,
                                                                              std::string* error);

}  // namespace platform::ui
