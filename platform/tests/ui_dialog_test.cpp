// Dialog templates and dialogs: reading templates, the life of a modal and a modeless dialog,
// controls from the template, keys and the close box, and a dialog that another thread runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <ostream>
#include <string>
#include <thread>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/drawing.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

// Every suite of this file is labelled unit, as the listing requires.
PAVREL_SUITE_LABELS(UiDialogKeyTest, unit);
PAVREL_SUITE_LABELS(UiDialogTemplateErrorTest, unit);
PAVREL_SUITE_LABELS(UiDialogTemplateTest, unit);
PAVREL_SUITE_LABELS(UiDialogTest, unit);

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// A header line "dialog <id>" opens the dialog; settings follow, then one control per line as
// type, id, text, x, y, width, height and options, up to "end". Lines starting with '#' are
// skipped.
const char kForm[] = R"(# a form
dialog 300
    title "Form"
    size 240 120
    font "Verdana" 13 600
    style caption sysmenu
    static   10 "Name:"   10 12 60 20 noprefix
    edit     11 ""        70 10 150 20
    checkbox 12 "Keep"    10 40 100 20
    combo    13 ""        10 70 120 100
    button   1  "OK"      60 90 80 25 default
    button   2  "Cancel"  150 90 80 25
end
)";

TEST(UiDialogTemplateTest, ReadsATemplate) {
    std::string error;
    const auto dialog = ParseDialogTemplate(kForm, &error);
    ASSERT_TRUE(dialog) << error;
    EXPECT_EQ(dialog->id, 300u);
    EXPECT_EQ(dialog->title, L"Form");
    EXPECT_EQ(dialog->width, 240);
    EXPECT_EQ(dialog->height, 120);
    EXPECT_EQ(dialog->fontFace, L"Verdana");
    EXPECT_EQ(dialog->fontWeight, 600);
    EXPECT_EQ(dialog->style & WS_CAPTION, WS_CAPTION);
    // The style line names only caption and sysmenu, so WS_POPUP is added by the parser.
    EXPECT_TRUE(dialog->style & WS_POPUP);
    ASSERT_EQ(dialog->controls.size(), 6u);
    const DialogControl& label = dialog->controls[0];
    EXPECT_EQ(label.className, L"Static");
    EXPECT_EQ(label.id, 10u);
    // The rect holds edges, not sizes: right is x 10 plus width 60.
    EXPECT_EQ(label.rect.right, 70);
    EXPECT_TRUE(label.style & SS_NOPREFIX);
    // A static control gets no tab stop, while the buttons get one.
    EXPECT_FALSE(label.style & WS_TABSTOP);
    EXPECT_EQ(dialog->controls[2].style & BS_TYPEMASK, BS_AUTOCHECKBOX);
    // The low two bits of a combo box style hold its kind, hence the mask 3.
    EXPECT_EQ(dialog->controls[3].style & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(dialog->controls[4].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_TRUE(dialog->controls[4].style & WS_TABSTOP);
}

// One template the parser must refuse, and a part of the message its error must contain.
struct BadTemplate {
    const char* text;
    const char* reason;
};

// Names each case by its reason in the test's output.
void PrintTo(const BadTemplate& c, std::ostream* out) {
    *out << c.reason;
}

class UiDialogTemplateErrorTest : public ::testing::TestWithParam<BadTemplate> {};

TEST_P(UiDialogTemplateErrorTest, NamesTheLineAndTheFault) {
    std::string error;
    EXPECT_FALSE(ParseDialogTemplate(GetParam().text, &error));
    // The reason is looked for as a part of the message, so a case can match text that also
    // carries a line number.
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Each text breaks one rule: an unknown control, no size, a bad escape, an open quote, an id or
// width out of range, too few numbers, an unknown option, no end, a line outside a dialog, two
// dialogs or an unknown style.
INSTANTIATE_TEST_SUITE_P(
    Faults, UiDialogTemplateErrorTest,
    ::testing::Values(
        BadTemplate{"dialog 1\n size 10 10\n btn 1 \"x\" 0 0 1 1\nend\n",
                    "line 3: unknown control type 'btn'"},
        BadTemplate{"dialog 1\n title \"no size\"\nend\n", "the dialog has no size"},
        BadTemplate{"dialog 1\n size 10 10\n static 1 \"a\\q\" 0 0 1 1\nend\n", "unknown escape"},
        BadTemplate{"dialog 1\n size 10 10\n static 1 \"open 0 0 1 1\nend\n", "not closed"},
        BadTemplate{"dialog 1\n size 10 10\n static 70000 \"\" 0 0 1 1\nend\n", "bad control id"},
        BadTemplate{"dialog 1\n size 10 10\n static 1 \"\" 0 0 99999 1\nend\n", "bad width"},
        BadTemplate{"dialog 1\n size 10 10\n static 1 \"\" 0 0 1\nend\n", "needs an id"},
        BadTemplate{"dialog 1\n size 10 10\n static 1 \"\" 0 0 1 1 shiny\nend\n",
                    "unknown option 'shiny'"},
        BadTemplate{"dialog 1\n size 10 10\n", "no 'end'"},
        BadTemplate{"size 10 10\n", "outside a dialog"},
        BadTemplate{"dialog 1\n size 1 1\nend\ndialog 2\n size 1 1\nend\n", "expected one dialog"},
        BadTemplate{"dialog 1\n size 10 10\n style wobbly\nend\n", "unknown dialog style"}));

TEST(UiDialogTemplateTest, SplitsAFileOfTemplatesAndRefusesAnIdTwice) {
    std::string error;
    // Each source keeps its id and its own text, which parses alone; a blank line and a '#' line
    // between templates are allowed.
    const auto sources = SplitDialogTemplates(
        "# two\ndialog 5\n size 1 1\nend\n\ndialog 6\n size 2 2\nend\n", &error);
    ASSERT_TRUE(sources) << error;
    ASSERT_EQ(sources->size(), 2u);
    EXPECT_EQ((*sources)[1].id, 6u);
    ASSERT_TRUE(ParseDialogTemplate((*sources)[1].text, &error)) << error;
    EXPECT_FALSE(
        SplitDialogTemplates("dialog 5\n size 1 1\nend\ndialog 5\n size 1 1\nend\n", &error));
    EXPECT_NE(error.find("there twice"), std::string::npos);
}

// Parses kForm afresh each time, so each caller changes only its own copy.
DialogTemplate Form() {
    std::string error;
    auto dialog = ParseDialogTemplate(kForm, &error);
    EXPECT_TRUE(dialog) << error;
    return *dialog;
}

// Only visible top-level widgets count, and the first one with the title wins; nullptr if none
// matches.
QWidget* TopLevelTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title) {
            return widget;
        }
    }
    return nullptr;
}

// A form whose m_whileOpen runs once the dialog is open, counting clicks on checkbox 12 and
// selection changes in combo 13.
class FormDialog : public Dialog {
  public:
    FormDialog() {
        SetTemplate(Form());
        OnCommandId(12, [this] { ++m_keepClicks; });
        OnControl(13, CBN_SELCHANGE, [this] { ++m_selections; });
    }

    Static m_label;
    ComboBox m_combo;
    int m_keepClicks = 0;
    int m_selections = 0;
    bool m_initOnUi = false;
    RECT m_movedRect{};
    std::wstring m_typed;
    std::function<void(FormDialog&)> m_whileOpen;

  protected:
    // The label and combo members wrap the template's controls 10 and 13; the text of edit 11 goes
    // to m_typed.
    void DoDataExchange(DataExchange* dx) override {
        DDX_Control(dx, 10, m_label);
        DDX_Control(dx, 13, m_combo);
        DDX_Text(dx, 11, m_typed);
    }
    BOOL OnInitDialog() override {
        // The base runs first because m_label and m_combo are used right after and must be
        // attached to their controls by then.
        Dialog::OnInitDialog();
        m_initOnUi = IsUiThread();
        // The dialog lays itself out as it initialises.
        m_label.MoveWindow(12, 14, 58, 20);
        m_label.GetWindowRect(&m_movedRect);
        // GetWindowRect answers in screen coordinates; only the top-left point is turned into
        // client ones, so left and top can be compared with 12 and 14 while right and bottom stay
        // on screen.
        ScreenToClient(reinterpret_cast<POINT*>(&m_movedRect.left));
        // Entries stay in the order added: "Zebra" is 0 and "apple" 1, which the search test
        // relies on.
        m_combo.AddString(L"Zebra");
        m_combo.AddString(L"apple");
        m_combo.SetCurSel(0);
        if (m_whileOpen) {
            // Posting defers m_whileOpen until the dialog's loop runs, after initialisation has
            // returned; the handler is added after the post, before the message can be delivered.
            PostMessage(WM_USER + 50);
            OnMessage(WM_USER + 50, [this](WPARAM, LPARAM) -> LRESULT {
                m_whileOpen(*this);
                return 0;
            });
        }
        return TRUE;
    }
};

TEST(UiDialogTest, AModalDialogRunsUntilEndDialogAndAnswersItsResult) {
    FormDialog dialog;
    dialog.m_whileOpen = [](FormDialog& self) {
        EXPECT_TRUE(self.IsWindowVisible());
        // Its controls came from the template, by id.
        Window* edit = self.GetDlgItem(11);
        ASSERT_NE(edit, nullptr);
        wchar_t className[32];
        // The control with id 11 is of the Edit class, made from the template's edit line.
        GetClassNameW(edit->GetSafeHwnd(), className, 32);
        EXPECT_STREQ(className, L"Edit");
        edit->SetWindowText(L"Anna");
        EXPECT_EQ(self.GetDefID(), static_cast<UINT>(IDOK));
        // DoModal answers whatever is passed here.
        self.EndDialog(42);
    };
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_TRUE(dialog.m_initOnUi);
    EXPECT_EQ(dialog.m_movedRect.left, 12);
    EXPECT_EQ(dialog.m_movedRect.top, 14);
    // Once DoModal returns, the dialog's window and those of its bound controls are gone.
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.m_label.GetSafeHwnd(), nullptr);
}

TEST(UiDialogTest, OkReadsTheControlsBackAndCancelDoesNot) {
    FormDialog ok;
    ok.m_whileOpen = [](FormDialog& self) {
        self.SetDlgItemText(11, L"Ben");
        // A click on OK, as the button reports it.
        SendMessageW(GetDlgItem(self.GetSafeHwnd(), IDOK), BM_CLICK, 0, 0);
    };
    EXPECT_EQ(ok.DoModal(), IDOK);
    EXPECT_EQ(ok.m_typed, L"Ben");

    FormDialog cancel;
    cancel.m_whileOpen = [](FormDialog& self) {
        self.SetDlgItemText(11, L"Carla");
        SendMessageW(GetDlgItem(self.GetSafeHwnd(), IDCANCEL), BM_CLICK, 0, 0);
    };
    EXPECT_EQ(cancel.DoModal(), IDCANCEL);
    EXPECT_EQ(cancel.m_typed, L"");
}

// A key case: its name, what it does to the dialog's widget, and what DoModal should answer.
struct KeyCase {
    const char* name;
    std::function<void(QWidget*)> act;
    INT_PTR result;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class UiDialogKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UiDialogKeyTest, KeysAndTheCloseBoxGiveTheDialogsCommands) {
    FormDialog dialog;
    // Should the key do nothing, the dialog ends all the same after a while, with 99.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] { dialog.EndDialog(99); });
    dialog.m_whileOpen = [&](FormDialog&) {
        QWidget* widget = TopLevelTitled(QStringLiteral("Form"));
        ASSERT_NE(widget, nullptr);
        // Started only once the dialog is open, so the ten seconds count from there.
        fallback.start(10000);
        GetParam().act(widget);
    };
    EXPECT_EQ(dialog.DoModal(), GetParam().result) << GetParam().name;
}

// Escape gives IDCANCEL, Return gives IDOK through the default button, and closing the window
// gives IDCANCEL.
INSTANTIATE_TEST_SUITE_P(
    Keys, UiDialogKeyTest,
    ::testing::Values(
        KeyCase{"escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, IDCANCEL},
        KeyCase{"enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, IDOK},
        KeyCase{"close box", [](QWidget* w) { w->close(); }, IDCANCEL}));

TEST(UiDialogTest, ClicksAndSelectionsOfControlsReachTheDialog) {
    FormDialog dialog;
    dialog.m_whileOpen = [](FormDialog& self) {
        QWidget* widget = TopLevelTitled(QStringLiteral("Form"));
        ASSERT_NE(widget, nullptr);
        // The checkbox is an automatic one, so a click both checks it and reaches the handler for
        // id 12.
        SendMessageW(GetDlgItem(self.GetSafeHwnd(), 12), BM_CLICK, 0, 0);
        EXPECT_EQ(self.IsDlgButtonChecked(12), BST_CHECKED);
        // The user picks the second entry of the combo box.
        EXPECT_EQ(self.m_combo.SelectString(-1, L"APP"), 1);
        EXPECT_EQ(self.m_combo.GetLBText(1), L"apple");
        EXPECT_EQ(self.m_combo.GetWindowText(), L"apple");
        // FindStringExact wants the whole text but not the same case, so "zebra" finds "Zebra" at
        // 0.
        EXPECT_EQ(self.m_combo.FindStringExact(-1, L"zebra"), 0);
        self.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_keepClicks, 1);
}

// The owner is off while the dialog runs and is turned back on when DoModal returns.
TEST(UiDialogTest, AModalDialogDisablesItsOwnerWhileItRuns) {
    Window owner;
    ASSERT_TRUE(
        owner.CreateEx(0, L"TestOwner", L"Owner", WS_POPUP, RECT{0, 0, 50, 50}, nullptr, 0));
    class Owned : public Dialog {
      public:
        explicit Owned(Window* parent) : Dialog(0, parent) { SetTemplate(Form()); }
        BOOL ownerEnabled = TRUE;
        BOOL OnInitDialog() override {
            // The state is read during initialisation, while the modal run has the owner turned
            // off.
            ownerEnabled = GetParent() != nullptr ? GetParent()->IsWindowEnabled() : TRUE;
            // Posted, not sent, so the cancel arrives through the modal loop after initialisation
            // returns.
            PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return TRUE;
        }
    } dialog(&owner);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(dialog.ownerEnabled);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

// A click of the mouse in the middle of a control of the shown window with that title, as real
// input, which the toolkit hands on only when the control and its window take input.
void UserClick(const QString& title, HWND control) {
    // The control's center is taken in screen coordinates and mapped into the top-level widget to
    // find the child under it.
    QWidget* top = TopLevelTitled(title);
    RECT rc{};
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(GetWindowRect(control, &rc));
    QWidget* widget = top->childAt(
        top->mapFromGlobal(QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2)));
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    // Pumped so the click's commands are handled before the caller checks the counts.
    PumpPendingMessages();
}

// The owner is a modeless form; a real click on it must not count while the dialog runs, and must
// count again after.
TEST(UiDialogTest, AModalDialogTakesTheInputThatItsDisabledOwnerDoesNot) {
    FormDialog owner;
    DialogTemplate ownerForm = Form();
    ownerForm.title = L"Owner form";
    ASSERT_TRUE(owner.CreateIndirect(ownerForm, nullptr));
    owner.ShowWindow(SW_SHOW);
    const QString ownerTitle = QStringLiteral("Owner form");
    // Opened from a control of the owner, the dialog belongs to the owner's window.
    FormDialog dialog;
    // The owner is given as the edit control, yet the one turned off is its dialog window.
    dialog.SetOwner(owner.GetDlgItem(11));
    dialog.m_whileOpen = [&](FormDialog& self) {
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_TRUE(self.IsWindowEnabled());
        UserClick(ownerTitle, GetDlgItem(owner.GetSafeHwnd(), 12));
        UserClick(QStringLiteral("Form"), GetDlgItem(self.GetSafeHwnd(), 12));
        EXPECT_EQ(owner.m_keepClicks, 0);
        EXPECT_EQ(self.m_keepClicks, 1);
        UserClick(QStringLiteral("Form"), GetDlgItem(self.GetSafeHwnd(), IDOK));
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(owner.IsWindowEnabled());
    PumpPendingMessages();
    // When the dialog ends, the foreground goes back to its owner.
    EXPECT_EQ(GetForegroundWindow(), owner.GetSafeHwnd());
    UserClick(ownerTitle, GetDlgItem(owner.GetSafeHwnd(), 12));
    EXPECT_EQ(owner.m_keepClicks, 1);
    owner.DestroyWindow();
}

// DoModal called from another thread runs the dialog on the UI thread and blocks the caller until
// it ends.
TEST(UiDialogTest, ADialogThatAnotherThreadAsksForRunsOnTheUserInterfaceThread) {
    FormDialog dialog;
    std::atomic<bool> returned{false};
    std::atomic<bool> openSeen{false};
    dialog.m_whileOpen = [&](FormDialog& self) {
        openSeen = true;
        // The asking thread still waits while the dialog is open.
        EXPECT_FALSE(returned.load());
        self.EndDialog(7);
    };
    INT_PTR result = 0;
    std::thread asker([&] {
        result = dialog.DoModal();
        returned = true;
    });
    // This thread must pump messages, or the dialog asked for from the other thread never runs; 20
    // seconds is the limit.
    ASSERT_TRUE(PumpMessagesUntil([&] { return returned.load(); }, 20s));
    asker.join();
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(openSeen.load());
    // Set in OnInitDialog, so initialisation ran on the UI thread too.
    EXPECT_TRUE(dialog.m_initOnUi);
}

TEST(UiDialogTest, AModelessDialogStaysUntilDestroyedAndEndDialogOnlyHidesIt) {
    DialogTemplate form = Form();
    // With WS_VISIBLE in the template, the modeless dialog shows as it is made.
    form.style |= WS_VISIBLE;
    Dialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(form));
    EXPECT_TRUE(dialog.IsWindowVisible());
    const HWND hwnd = dialog.GetSafeHwnd();
    // For a modeless dialog EndDialog only hides it; the window lasts until DestroyWindow.
    dialog.EndDialog(IDOK);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_FALSE(IsWindow(hwnd));
}

// The extent of a text in the dialog's font, measured on a control's own context.
SIZE ExtentOn(HWND control, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(control);
    // The old object is put back before the context is released.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

// A dialog made hidden takes its template's font when it first shows (the machine's fonts are
// loaded only then); what it measures before and what it shows are in that font all the same. A
// text is measured in a face of its natural width, which takes its width from the window's font
// (the template's face is a narrowed one).
TEST(UiDialogTest, AHiddenDialogMeasuresAndShowsItsControlsInTheTemplatesFont) {
    DialogTemplate form = Form();
    // Overrides the face and weight, so the shown widgets can be checked for bold.
    form.fontFace = L"Tahoma";
    form.fontWeight = FW_BOLD;
    Dialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(form));
    const HWND label = dialog.GetDlgItem(10)->GetSafeHwnd();
    // A control made later without a font of its own takes the dialog's.
    const HWND bare = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 100, 60, 20,
                                      dialog.GetSafeHwnd(), 0, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    LOGFONTW natural;
    natural.lfHeight = 13;
    std::wcsncpy(natural.lfFaceName, L"Verdana", LF_FACESIZE - 1);
    const HFONT font = CreateFontIndirectW(&natural);
    const std::wstring text = L"Name: Keep the form";
    const SIZE hidden = ExtentOn(label, font, text);
    const SIZE hiddenBare = ExtentOn(bare, font, text);

    dialog.ShowWindow(SW_SHOW);
    const SIZE shown = ExtentOn(label, font, text);
    // Equal widths before and after showing mean the measure taken while hidden used the font the
    // dialog shows.
    EXPECT_EQ(hidden.cx, shown.cx);
    EXPECT_EQ(hiddenBare.cx, shown.cx);
    EXPECT_EQ(ExtentOn(bare, font, text).cx, shown.cx);
    QWidget* widget = TopLevelTitled(QStringLiteral("Form"));
    ASSERT_NE(widget, nullptr);
    // On the toolkit side, the top-level widget and each child are bold at the same pixel size.
    EXPECT_EQ(widget->font().weight(), QFont::Bold);
    const auto controls = widget->findChildren<QWidget*>();
    ASSERT_FALSE(controls.empty());
    for (QWidget* control : controls) {
        EXPECT_EQ(control->font().weight(), QFont::Bold) << control->metaObject()->className();
        EXPECT_EQ(control->font().pixelSize(), widget->font().pixelSize());
    }
    EXPECT_TRUE(dialog.DestroyWindow());
    DeleteObject(font);
}

TEST(UiDialogTest, AMissingTemplateMakesNoDialog) {
    // No template has id 4242, so DoModal answers -1 and Create fails.
    Dialog dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create(4242));
}

}  // namespace
}  // namespace platform::ui
