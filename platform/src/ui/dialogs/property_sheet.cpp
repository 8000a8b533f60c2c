/*
 * Builds property sheets and wizards out of Dialog-based pages. At DoModal or Create, the sheet
 * builds its own dialog template. It takes the largest page size and the first page's font, then
 * adds either a tab control or a row of wizard buttons. A page's window is created the first time
 * the page is activated, placed in the tab control's display area, and shown or hidden as the
 * selection changes. PSM_ messages and tab notifications lead to Activate, PressButton and
 * ApplyWizardButtons. Button clicks pass through OnCommand, which asks the active page's hooks
 * before stepping, closing or ending the dialog. Pages must be added before the sheet has a
 * window.
 */
#include "platform/ui/property_sheet.h"

#include <algorithm>

#include "platform/ui/resources.h"
#include "platform/ui/window_functions.h"

namespace platform::ui {
namespace {

// The sheet's fixed layout, in pixels.
constexpr int kMargin = 7;
// All the buttons have one fixed size; the wizard's button band is 25 + 2 * 10 = 45 pixels tall.
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 7;
constexpr int kButtonBand = kButtonHeight + 2 * 10;
// The tab row above the pages, as the tab control draws it with 16-pixel pictures.
constexpr int kTabBand = 30;

// The sheet's font: the first page's, as the dialog manager takes it.
constexpr wchar_t kDefaultFace[] = L"Tahoma";
// This font is used only when no page's template names a face.
constexpr int kDefaultFontHeight = 13;

// The visible flag lets the wizard's Finish button start hidden in the same spot as Next.
DialogControl MakeButton(int id, const wchar_t* text, int x, int y, bool visible) {
    DialogControl button;
    button.className = kButtonClass;
    button.id = static_cast<UINT>(id);
    button.text = text;
    button.rect = RECT{x, y, x + kButtonWidth, y + kButtonHeight};
    button.style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | (visible ? WS_VISIBLE : 0);
    return button;
}

// Maps the PSBTN_ codes of PSM_PRESSBUTTON to control ids; an unknown code gives 0, which
// PressButton refuses.
int ButtonOf(int button) {
    switch (button) {
        case PSBTN_BACK:
            return ID_WIZBACK;
        case PSBTN_NEXT:
            return ID_WIZNEXT;
        case PSBTN_FINISH:
            return ID_WIZFINISH;
        case PSBTN_OK:
            return IDOK;
        case PSBTN_CANCEL:
            return IDCANCEL;
        case PSBTN_HELP:
            return IDHELP;
        default:
            return 0;
    }
}

}  // namespace

// --- pages ------------------------------------------------------------------------------------

PropertyPage::PropertyPage(UINT templateId, UINT captionId) : Dialog(templateId, nullptr) {
    // With no caption id the caption stays empty, and OnInitDialog then uses the template's title
    // for the tab.
    if (captionId != 0) {
        m_strCaption = LoadResourceString(captionId);
    }
}

void PropertyPage::Construct(UINT templateId, UINT captionId, UINT headerTitleId,
                             UINT headerSubTitleId) {
    SetTemplateId(templateId);
    // A zero id clears a string instead of keeping its old value.
    m_strCaption = captionId != 0 ? LoadResourceString(captionId) : std::wstring();
    m_strHeaderTitle = headerTitleId != 0 ? LoadResourceString(headerTitleId) : std::wstring();
    m_strHeaderSubTitle =
        headerSubTitleId != 0 ? LoadResourceString(headerSubTitleId) : std::wstring();
}

// The default hooks allow every change. TRUE lets the page be left, finished or cancelled, and a 0
// from OnWizardBack or OnWizardNext tells WizardStep to move to the adjacent page.
BOOL PropertyPage::OnSetActive() {
    return TRUE;
}

BOOL PropertyPage::OnKillActive() {
    return TRUE;
}

LRESULT PropertyPage::OnWizardBack() {
    return 0;
}

LRESULT PropertyPage::OnWizardNext() {
    return 0;
}

BOOL PropertyPage::OnWizardFinish() {
    return TRUE;
}

BOOL PropertyPage::OnQueryCancel() {
    return TRUE;
}

void PropertyPage::OnOK() {}

void PropertyPage::OnCancel() {}

BOOL PropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (Window::OnCommand(wParam, lParam)) {
        return TRUE;
    }
    const int id = LOWORD(wParam);
    // A page that has no OK or Cancel control of its own hands those clicks to its sheet, which
    // decides whether to close.
    if ((id == IDOK || id == IDCANCEL) && HIWORD(wParam) == BN_CLICKED &&
        GetDlgItem(id) == nullptr && m_pSheet != nullptr) {
        m_pSheet->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
        return TRUE;
    }
    return FALSE;
}

std::optional<DialogTemplate> PropertyPage::PageTemplate() {
    // When TemplateToUse finds no template, the result is empty; BuildTemplate skips such pages
    // and CreatePage fails for them.
    std::optional<DialogTemplate> page = TemplateToUse(TemplateId());
    if (page) {
        // Whatever its template says, a page is a borderless child of its sheet.
        page->style = (page->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                       WS_BORDER | WS_DLGFRAME | WS_VISIBLE | DS_MODALFRAME)) |
                      WS_CHILD | DS_CONTROL;
        page->exStyle |= WS_EX_CONTROLPARENT;
    }
    return page;
}

BOOL PropertyPage::CreatePage(PropertySheet* sheet) {
    std::optional<DialogTemplate> page = PageTemplate();
    return page ? CreateIndirect(*page, sheet) : FALSE;
}

// --- the sheet ---------------------------------------------------------------------------------

PropertySheet::PropertySheet(std::wstring caption, Window* parent, UINT selectPage)
    : Dialog(0, parent), m_strTitle(std::move(caption)), m_nStartPage(selectPage) {
    // Non-wizard sheets ignore this message. SetWizardButtons posts it, so the change is applied
    // after the current message has been handled.
    OnMessage(PSM_SETWIZBUTTONS, [this](WPARAM, LPARAM lParam) -> LRESULT {
        if (m_bWizard) {
            ApplyWizardButtons(static_cast<DWORD>(lParam));
        }
        return 0;
    });
    OnMessage(PSM_PRESSBUTTON, [this](WPARAM wParam, LPARAM) -> LRESULT {
        return PressButton(static_cast<int>(wParam));
    });
    OnMessage(PSM_SETCURSEL, [this](WPARAM wParam, LPARAM) -> LRESULT {
        return SetActivePage(static_cast<int>(wParam));
    });
    OnMessage(PSM_GETTABCONTROL, [this](WPARAM, LPARAM) -> LRESULT {
        TabCtrl* tab = GetTabControl();
        return tab != nullptr ? reinterpret_cast<LRESULT>(tab->GetSafeHwnd()) : 0;
    });
    OnMessage(PSM_GETCURRENTPAGEHWND, [this](WPARAM, LPARAM) -> LRESULT {
        PropertyPage* page = GetActivePage();
        return page != nullptr ? reinterpret_cast<LRESULT>(page->GetSafeHwnd()) : 0;
    });
    OnMessage(PSM_SETTITLEW, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        SetTitle(text != nullptr ? text : L"");
        return 0;
    });
    // A nonzero return vetoes the tab change; here that happens when the active page's
    // OnKillActive refuses.
    OnNotifyCode(ID_SHEET_TAB, TCN_SELCHANGING, [this](NMHDR*) -> LRESULT {
        PropertyPage* page = GetActivePage();
        return page != nullptr && page->GetSafeHwnd() != nullptr && !page->OnKillActive();
    });
    OnNotifyCode(ID_SHEET_TAB, TCN_SELCHANGE, [this](NMHDR*) -> LRESULT {
        // The old page was already asked in TCN_SELCHANGING, so bAskOld is false. If the new page
        // cannot be activated, the tab goes back to m_nActive.
        if (!Activate(m_tab.GetCurSel(), false)) {
            m_tab.SetCurSel(m_nActive);
        }
        return 0;
    });
}

PropertySheet::~PropertySheet() {
    // The tab control goes with the sheet's window; its object only lets go of it.
    if (m_tab.GetSafeHwnd() != nullptr) {
        m_tab.UnsubclassWindow();
    }
}

void PropertySheet::AddPage(PropertyPage* page) {
    // Pages are only accepted before the sheet's window exists; null pages and later calls are
    // ignored. The m_pSheet back pointer is what PropertyPage::OnCommand forwards clicks through.
    if (page != nullptr && GetSafeHwnd() == nullptr) {
        page->m_pSheet = this;
        m_pages.push_back(page);
    }
}

PropertyPage* PropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)]
                                                : nullptr;
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
    const auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

TabCtrl* PropertySheet::GetTabControl() {
    return m_tab.GetSafeHwnd() != nullptr ? &m_tab : nullptr;
}

// For example, pages of 200x150 and 220x140 give m_pageSize 220x150. On a top-level tabbed sheet,
// the tab's rect is (7,7,231,187): 7+220+4 and 7+150+30. The sheet is then 238x194. Cancel goes at
// x = 238-7-80 = 151, OK at 151-7-80 = 64, both at y = 194, and the height grows to 194+25+7 =
// 226.
DialogTemplate PropertySheet::BuildTemplate(bool child, DWORD style, DWORD exStyle) {
    DialogTemplate sheet;
    sheet.title = m_strTitle;
    sheet.fontFace = kDefaultFace;
    sheet.fontHeight = kDefaultFontHeight;
    // The size is reset because the template is rebuilt on every DoModal or Create.
    m_pageSize = SIZE{};
    bool first = true;
    for (PropertyPage* page : m_pages) {
        const std::optional<DialogTemplate> made = page->PageTemplate();
        if (!made) {
            continue;
        }
        m_pageSize.cx = std::max<LONG>(m_pageSize.cx, made->width);
        m_pageSize.cy = std::max<LONG>(m_pageSize.cy, made->height);
        // Only the first page that has a template sets the font, and only if that template names a
        // face.
        if (first && !made->fontFace.empty()) {
            sheet.fontFace = made->fontFace;
            sheet.fontHeight = made->fontHeight;
            sheet.fontWeight = made->fontWeight;
        }
        first = false;
    }
    const int pageWidth = m_pageSize.cx;
    const int pageHeight = m_pageSize.cy;

    if (m_bWizard) {
        // The pages fill the top, the buttons sit in a row below them, Next and Finish in one
        // place.
        // Back and Next side by side, then Cancel and Help, each set apart.
        const int buttonsWidth = 4 * kButtonWidth + 3 * kButtonGap + 2 * kMargin;
        sheet.width = std::max(pageWidth, buttonsWidth);
        sheet.height = pageHeight + kButtonBand;
        const int y = pageHeight + (kButtonBand - kButtonHeight) / 2;
        const int help = sheet.width - kMargin - kButtonWidth;
        const int cancel = help - kButtonGap - kButtonWidth;
        const int next = cancel - kButtonGap - kButtonWidth;
        const int back = next - kButtonWidth;
        sheet.controls.push_back(MakeButton(ID_WIZBACK, L"< Back", back, y, true));
        sheet.controls.push_back(MakeButton(ID_WIZNEXT, L"Next >", next, y, true));
        // Finish shares Next's position and starts hidden; ApplyWizardButtons swaps the two.
        sheet.controls.push_back(MakeButton(ID_WIZFINISH, L"Finish", next, y, false));
        sheet.controls.push_back(MakeButton(IDCANCEL, L"Cancel", cancel, y, true));
        sheet.controls.push_back(MakeButton(IDHELP, L"Help", help, y, true));
    } else {
        // A child sheet has no margin and no OK or Cancel buttons, so its tab control sits flush
        // with the sheet's edges.
        const int margin = child ? 0 : kMargin;
        DialogControl tab;
        tab.className = kTabControlClass;
        tab.id = static_cast<UINT>(ID_SHEET_TAB);
        tab.rect = RECT{margin, margin, margin + pageWidth + 4, margin + pageHeight + kTabBand};
        tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        sheet.controls.push_back(tab);
        sheet.width = static_cast<int>(tab.rect.right) + margin;
        sheet.height = static_cast<int>(tab.rect.bottom) + margin;
        if (!child) {
            const int y = sheet.height;
            const int cancel = sheet.width - kMargin - kButtonWidth;
            const int ok = cancel - kButtonGap - kButtonWidth;
            sheet.controls.push_back(MakeButton(IDOK, L"OK", ok, y, true));
            sheet.controls.back().style |= BS_DEFPUSHBUTTON;
            sheet.controls.push_back(MakeButton(IDCANCEL, L"Cancel", cancel, y, true));
            sheet.height += kButtonHeight + kMargin;
        }
    }
    // A child sheet keeps the caller's style with WS_CHILD and DS_CONTROL added; a top-level sheet
    // ignores the style argument.
    sheet.style = child ? (style | WS_CHILD | DS_CONTROL)
                        : (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    sheet.exStyle = exStyle | WS_EX_CONTROLPARENT;
    return sheet;
}

INT_PTR PropertySheet::DoModal() {
    // Returns -1 when the sheet already has a window or has no pages.
    if (GetSafeHwnd() != nullptr || m_pages.empty()) {
        return -1;
    }
    m_bChild = false;
    SetTemplate(BuildTemplate(false, 0, 0));
    return Dialog::DoModal();
}

BOOL PropertySheet::Create(Window* parent, DWORD style, DWORD exStyle) {
    // A child sheet needs a parent and cannot be a wizard.
    if (GetSafeHwnd() != nullptr || m_pages.empty() || parent == nullptr || m_bWizard) {
        return FALSE;
    }
    m_bChild = true;
    SetTemplate(BuildTemplate(true, style, exStyle));
    return Dialog::Create(0, parent);
}

BOOL PropertySheet::OnInitDialog() {
    Dialog::OnInitDialog();
    // m_nActive is reset so that activating the start page is not taken for the page already
    // active.
    m_nActive = -1;
    if (!m_bWizard) {
        m_tab.SubclassDlgItem(static_cast<UINT>(ID_SHEET_TAB), this);
        for (PropertyPage* page : m_pages) {
            std::wstring caption = page->m_strCaption;
            if (caption.empty()) {
                const std::optional<DialogTemplate> made = page->PageTemplate();
                caption = made ? made->title : std::wstring();
            }
            m_tab.InsertItem(m_tab.GetItemCount(), caption);
        }
    } else {
        // A wizard starts with both Back and Next enabled.
        ApplyWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    }
    return TRUE;
}

BOOL PropertySheet::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_INITDIALOG) {
        // The program's own initialisation comes first, so that the first page is shown in the
        // sheet as the program has laid it out.
        const BOOL handled = Dialog::OnWndMsg(message, wParam, lParam, result);
        if (GetSafeHwnd() != nullptr) {
            // A start page past the last page falls back to page 0. Activation waits until
            // Dialog's WM_INITDIALOG handling has run, and is skipped if the window is gone by
            // then.
            const int start = static_cast<int>(m_nStartPage) < GetPageCount()
                                  ? static_cast<int>(m_nStartPage)
                                  : 0;
            Activate(start, false);
        }
        return handled;
    }
    if (message == WM_NCDESTROY) {
        // Clearing the active index keeps a sheet whose window is created again from treating a
        // page of the old window as active.
        m_nActive = -1;
    }
    return Dialog::OnWndMsg(message, wParam, lParam, result);
}

RECT PropertySheet::PageRect() const {
    // A wizard, or a sheet without a tab control, puts its pages at the client origin. Otherwise,
    // the tab's screen rect is moved into the sheet's client coordinates, and AdjustRect(FALSE)
    // shrinks it to the tab's display area.
    if (m_bWizard || m_tab.GetSafeHwnd() == nullptr) {
        return RECT{0, 0, m_pageSize.cx, m_pageSize.cy};
    }
    RECT tab;
    m_tab.GetWindowRect(&tab);
    POINT topLeft{tab.left, tab.top};
    ScreenToClient(&topLeft);
    RECT inside{topLeft.x, topLeft.y, topLeft.x + (tab.right - tab.left),
                topLeft.y + (tab.bottom - tab.top)};
    m_tab.AdjustRect(FALSE, &inside);
    return inside;
}

// Checks with the old page when asked to. It creates and places the new page if the page has no
// window yet, records the index, selects the tab, calls OnSetActive, hides the old page and shows
// the new one.
BOOL PropertySheet::Activate(int index, bool bAskOld) {
    PropertyPage* page = GetPage(index);
    if (page == nullptr || GetSafeHwnd() == nullptr) {
        return FALSE;
    }
    // Activating the page that is already active succeeds without doing anything.
    if (index == m_nActive) {
        return TRUE;
    }
    PropertyPage* old = GetActivePage();
    if (bAskOld && old != nullptr && old->GetSafeHwnd() != nullptr && !old->OnKillActive()) {
        return FALSE;
    }
    if (page->GetSafeHwnd() == nullptr) {
        if (!page->CreatePage(this)) {
            return FALSE;
        }
        const RECT place = PageRect();
        // Only the position is set; the page keeps its template size.
        page->SetWindowPos(nullptr, place.left, place.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_nActive = index;
    if (m_tab.GetSafeHwnd() != nullptr) {
        m_tab.SetCurSel(index);
    }
    page->OnSetActive();
    if (old != nullptr && old != page && old->GetSafeHwnd() != nullptr) {
        old->ShowWindow(SW_HIDE);
    }
    page->ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL PropertySheet::SetActivePage(int index) {
    return Activate(index, true);
}

void PropertySheet::SetWizardButtons(DWORD flags) {
    // Posted rather than sent, so the buttons change once the sheet gets back to its message loop.
    PostMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

void PropertySheet::SetTitle(std::wstring_view title) {
    m_strTitle = std::wstring(title);
    if (GetSafeHwnd() != nullptr) {
        SetWindowText(m_strTitle);
    }
}

void PropertySheet::ApplyWizardButtons(DWORD flags) {
    // Finish replaces Next when PSWIZB_FINISH or PSWIZB_DISABLEDFINISH is given, but it is enabled
    // only with PSWIZB_FINISH. The default id follows whichever button is shown.
    const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    if (Window* back = GetDlgItem(ID_WIZBACK)) {
        back->EnableWindow((flags & PSWIZB_BACK) != 0);
    }
    if (Window* next = GetDlgItem(ID_WIZNEXT)) {
        next->EnableWindow((flags & PSWIZB_NEXT) != 0);
        next->ShowWindow(finish ? SW_HIDE : SW_SHOW);
    }
    if (Window* done = GetDlgItem(ID_WIZFINISH)) {
        done->EnableWindow((flags & PSWIZB_FINISH) != 0);
        done->ShowWindow(finish ? SW_SHOW : SW_HIDE);
    }
    SetDefID(static_cast<UINT>(finish ? ID_WIZFINISH : ID_WIZNEXT));
}

bool PropertySheet::ButtonUsable(int id) const {
    Window* button = GetDlgItem(id);
    // A button can be pressed only when it exists, is visible and is enabled.
    return button != nullptr && button->IsWindowVisible() && button->IsWindowEnabled();
}

BOOL PropertySheet::PressButton(int button) {
    const int id = ButtonOf(button);
    if (id == 0 || !ButtonUsable(id)) {
        return FALSE;
    }
    // The press goes through OnCommand like a real click, so the page hooks are asked in the same
    // way.
    OnCommand(MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    return TRUE;
}

void PropertySheet::WizardStep(int direction) {
    PropertyPage* page = GetActivePage();
    if (page == nullptr) {
        return;
    }
    // A -1 answer cancels the step. A 0 moves by direction. Any other value is a template id, and
    // the last page with that id becomes the target. When no page matches, the target is -1,
    // Activate fails and the current page stays.
    const LRESULT answer = direction > 0 ? page->OnWizardNext() : page->OnWizardBack();
    if (answer == -1) {
        return;
    }
    int target = m_nActive + direction;
    if (answer != 0) {
        target = -1;
        for (int i = 0; i < GetPageCount(); ++i) {
            if (static_cast<LRESULT>(m_pages[static_cast<std::size_t>(i)]->TemplateId()) ==
                answer) {
                target = i;
            }
        }
    }
    Activate(target, true);
}

void PropertySheet::Close(INT_PTR result, bool ok) {
    // Only pages whose windows exist, that is pages activated at least once, get OnOK or OnCancel.
    for (PropertyPage* page : m_pages) {
        if (page->GetSafeHwnd() == nullptr) {
            continue;
        }
        if (ok) {
            page->OnOK();
        } else {
            page->OnCancel();
        }
    }
    EndDialog(result);
}

BOOL PropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Handlers registered on the window take precedence over the sheet's built-in button handling.
    if (Window::OnCommand(wParam, lParam)) {
        return TRUE;
    }
    if (HIWORD(wParam) != BN_CLICKED) {
        return FALSE;
    }
    const int id = LOWORD(wParam);
    if (m_bChild) {
        // A sheet inside a dialog has no buttons: Enter and Escape are the dialog's.
        if ((id == IDOK || id == IDCANCEL) && GetParent() != nullptr) {
            GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
            return TRUE;
        }
        return FALSE;
    }
    PropertyPage* page = GetActivePage();
    switch (id) {
        case IDOK:
            if (m_bWizard) {
                // Enter presses the wizard's default button.
                const int target = ButtonUsable(ID_WIZFINISH) ? ID_WIZFINISH : ID_WIZNEXT;
                if (ButtonUsable(target)) {
                    OnCommand(MAKEWPARAM(static_cast<WORD>(target), BN_CLICKED), 0);
                }
            } else if (page == nullptr || page->OnKillActive()) {
                Close(IDOK, true);
            }
            return TRUE;
        case IDCANCEL:
            if (page == nullptr || page->OnQueryCancel()) {
                Close(IDCANCEL, false);
            }
            return TRUE;
        case ID_WIZBACK:
        case ID_WIZNEXT:
            if (m_bWizard && ButtonUsable(id)) {
                WizardStep(id == ID_WIZNEXT ? 1 : -1);
            }
            return TRUE;
        case ID_WIZFINISH:
            if (m_bWizard && ButtonUsable(id) && (page == nullptr || page->OnWizardFinish())) {
                // Finish ends the dialog directly, so the pages' OnOK is not called.
                EndDialog(ID_WIZFINISH);
            }
            return TRUE;
        case IDHELP:
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace platform::ui
