// The widget of each window class, and what each class does with its own messages.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <algorithm>
#include <cwchar>

#include "drawing_internal.h"
#include "host.h"
#include "host_notify.h"
#include "icon_list_host.h"
#include "list_view_model.h"
#include "platform/text.h"
#include "platform/ui/window_functions.h"
#include "procedure.h"
#include "tab_host.h"
#include "window_internal.h"

namespace platform::ui::detail {

// Sends nothing when the handle has no local record or the record has no parent. The WPARAM packs
// the control's id, cut to 16 bits, as the low word and the code as the high word; the LPARAM is
// the control's own handle.
void NotifyParent(HWND hwnd, WORD code) {
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    if (!record) {
        return;
    }
    const HWND parent = ParentOf(record);
    if (parent != nullptr) {
        CallProcedure(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(record->id), code),
                      reinterpret_cast<LPARAM>(hwnd));
    }
}

// Fills the sender fields before sending, so callers set only the code and their payload. It
// returns the parent's result, or 0 when there is no record or no parent. The header must not be
// null when a record is found.
LRESULT NotifyParentNm(HWND hwnd, NMHDR* header) {
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    if (!record) {
        return 0;
    }
    header->hwndFrom = hwnd;
    header->idFrom = record->id;
    const HWND parent = ParentOf(record);
    return parent == nullptr
               ? 0
               : CallProcedure(parent, WM_NOTIFY, record->id, reinterpret_cast<LPARAM>(header));
}

// Looks the style up in the table on every call, so code in this file that tests style bits at
// event time sees the current bits rather than those applied at creation.
DWORD StyleNow(HWND hwnd) {
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    return record ? StyleOf(record) : 0;
}

namespace {

QString ToQString(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// --- plain windows and dialogs ---------------------------------------------------------------

class PlainHost : public Host<QWidget> {
  public:
    using Host::Host;
    bool ErasesBackground() const override { return true; }
};

class DialogHost : public Host<QWidget> {
  public:
    using Host::Host;
    bool ErasesBackground() const override { return true; }

    // A handle with no record falls through to the base handling. Otherwise the dialog messages
    // below are answered here, and every other message goes to the base.
    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override {
        RecordPtr record = WindowTable::Get().FindLocal(Hwnd());
        if (!record) {
            return HostBase::ClassProc(message, wParam, lParam, handled);
        }
        // The dialog manager's keys come before the toolkit's handling of them.
        switch (message) {
            // Closing the dialog becomes the Cancel command, so the program's IDCANCEL handling
            // decides what happens. Nothing is destroyed here.
            case WM_CLOSE:
                *handled = true;
                Command(IDCANCEL);
                return 0;
            // The first key code checked gives IDCANCEL and the second gives the record's current
            // default id. Every other key goes on to the base handling.
            case WM_KEYDOWN:
                if (wParam == 0x1B) {
                    *handled = true;
                    Command(IDCANCEL);
                    return 0;
                }
                if (wParam == 0x0D) {
                    *handled = true;
                    Command(record->defaultId);
                    return 0;
                }
                return HostBase::ClassProc(message, wParam, lParam, handled);
            // Always reports DC_HASDEFID in the high word, even when no default was set. For
            // example, a defaultId of 1 gives a low word of 1.
            case DM_GETDEFID:
                *handled = true;
                return static_cast<LRESULT>(MAKELPARAM(static_cast<WORD>(record->defaultId),
                                                       static_cast<WORD>(DC_HASDEFID)));
            // The stored id is the one that a later Enter key sends as its command.
            case DM_SETDEFID:
                *handled = true;
                record->defaultId = static_cast<UINT>(wParam);
                return TRUE;
            case WM_INITDIALOG:
                *handled = true;
                return TRUE;
            default:
                return HostBase::ClassProc(message, wParam, lParam, handled);
        }
    }

  private:
    // A dialog's Escape, Enter and close box become the command of a button, as Windows' dialog
    // manager makes them; a disabled button gives no command.
    void Command(UINT id) {
        // If no child has this id, the command is still sent, with a null LPARAM. Only an existing
        // but disabled button suppresses it. The WM_COMMAND goes to the dialog's own procedure,
        // not to its parent.
        HWND button = GetDlgItem(Hwnd(), static_cast<int>(id));
        if (button != nullptr && !IsWindowEnabled(button)) {
            return;
        }
        CallProcedure(Hwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                      reinterpret_cast<LPARAM>(button));
    }
};

// --- static controls -----------------------------------------------------------------------------

class StaticHost : public Host<QLabel> {
  public:
    using Host::Host;

    // For example, SS_CENTER with SS_CENTERIMAGE gives AlignHCenter|AlignVCenter. With WS_EX_RIGHT
    // added, the horizontal part becomes AlignRight.
    void ApplyStyle(DWORD style, DWORD exStyle) override {
        const DWORD type = style & SS_TYPEMASK;
        Qt::Alignment alignment = Qt::AlignTop;
        if (type == SS_CENTER) {
            alignment |= Qt::AlignHCenter;
        } else if (type == SS_RIGHT) {
            alignment |= Qt::AlignRight;
        } else {
            alignment |= Qt::AlignLeft;
        }
        if (style & SS_CENTERIMAGE) {
            alignment = (alignment & ~Qt::AlignTop) | Qt::AlignVCenter;
        }
        if (exStyle & WS_EX_RIGHT) {
            alignment = (alignment & ~(Qt::AlignLeft | Qt::AlignHCenter)) | Qt::AlignRight;
        }
        setAlignment(alignment);
        // Only the three plain text types wrap; every other SS_ type stays on one line.
        setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        setTextFormat(Qt::PlainText);
        setMargin(0);
        setIndent(0);
        // ShowText reads this flag, so a style change affects only text that is shown afterwards.
        m_prefixes = (style & SS_NOPREFIX) == 0;
    }

    void ShowText(const std::wstring& text) override {
        const QString value = ToQString(text);
        setText(m_prefixes ? WithoutPrefixes(value) : value);
    }

    // Returns true only without SS_NOTIFY. This pairs with ClassProc, which turns clicks into
    // notifications only when SS_NOTIFY is set.
    bool ForwardsMouse() const override { return (StyleNow(Hwnd()) & SS_NOTIFY) == 0; }

    // The base handling always runs first and its result is dropped, so this control answers 0 to
    // every message. A button-up gives STN_CLICKED and a double click gives STN_DBLCLK.
    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override {
        HostBase::ClassProc(message, wParam, lParam, handled);
        if ((message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK) &&
            (StyleNow(Hwnd()) & SS_NOTIFY)) {
            *handled = true;
            NotifyParent(Hwnd(), message == WM_LBUTTONUP ? STN_CLICKED : STN_DBLCLK);
        }
        return 0;
    }

  private:
    bool m_prefixes = true;
};

// --- buttons ----------------------------------------------------------------------------------

class PushHost : public Host<QPushButton> {
  public:
    // With auto-default off, the button is marked default only by BS_DEFPUSHBUTTON, through
    // ApplyStyle or BM_SETSTYLE.
    explicit PushHost(HWND hwnd, QWidget* parent) : Host(hwnd, parent) {
        setAutoDefault(false);
        // clicked fires for user clicks and for click(), so BM_CLICK also produces BN_CLICKED.
        QObject::connect(this, &QPushButton::clicked, [this] { NotifyParent(Hwnd(), BN_CLICKED); });
    }

    void ApplyStyle(DWORD style, DWORD) override {
        setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    }
    void ShowText(const std::wstring& text) override { setText(ToQString(text)); }

  private:
    // Does nothing without a record or a parent. Only the fields set below are filled in for the
    // parent.
    void DrawByOwner() {
        RecordPtr record = WindowTable::Get().FindLocal(Hwnd());
        const HWND parent = record ? ParentOf(record) : nullptr;
        if (parent == nullptr) {
            return;
        }
        DRAWITEMSTRUCT draw;
        draw.CtlType = ODT_BUTTON;
        draw.CtlID = record->id;
        draw.itemAction = ODA_DRAWENTIRE;
        // The state bits are combined; for example, a pressed, focused, enabled button gives
        // ODS_SELECTED|ODS_FOCUS.
        draw.itemState = (isDown() ? ODS_SELECTED : 0) | (hasFocus() ? ODS_FOCUS : 0) |
                         (isEnabled() ? 0 : ODS_DISABLED);
        draw.hwndItem = Hwnd();
        // The DC is made for this one call and freed as soon as the parent returns, so the parent
        // must not keep it.
        draw.hDC = MakeWidgetDc(this);
        draw.rcItem = RECT{0, 0, width(), height()};
        CallProcedure(parent, WM_DRAWITEM, record->id, reinterpret_cast<LPARAM>(&draw));
        FreeDc(draw.hDC);
    }

  public:
    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override {
        // This test comes before the base handling so that an owner-drawn button is painted only
        // by its parent, and only during a paint.
        if (message == WM_PAINT && InPaint() && (StyleNow(Hwnd()) & BS_TYPEMASK) == BS_OWNERDRAW) {
            // The parent draws an owner-drawn button, as Windows asks it to.
            *handled = true;
            DrawByOwner();
            return 0;
        }
        // Messages the base handles end here. Only BM_CLICK and BM_SETSTYLE are then handled by
        // the button itself.
        if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
            return 0;
        }
        if (message == BM_CLICK) {
            *handled = true;
            click();
        } else if (message == BM_SETSTYLE) {
            *handled = true;
            // Only the BS_TYPEMASK bits of wParam are tested, so a default push style sets the
            // default mark and any other style clears it.
            setDefault((wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        }
        return 0;
    }
};

template <class Base>
class CheckableHost : public Host<Base> {
  public:
    // The press handler records the state before the toolkit toggles it. The click handler then
    // undoes the toggle for the non-automatic kinds, and it sends BN_CLICKED for every kind.
    explicit CheckableHost(HWND hwnd, QWidget* parent) : Host<Base>(hwnd, parent) {
        QObject::connect(this, &Base::clicked, [this](bool) {
            // Only the automatic kinds change their state when clicked; the others leave that to
            // the program (BM_SETCHECK).
            const DWORD type = StyleNow(this->Hwnd()) & BS_TYPEMASK;
            const bool automatic =
                type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
            if (!automatic) {
                // Puts back the state recorded at the latest press, so a plain BS_CHECKBOX keeps
                // its state until the program sends BM_SETCHECK.
                this->setCheckState(m_before);
            }
            NotifyParent(this->Hwnd(), BN_CLICKED);
        });
        QObject::connect(this, &Base::pressed, [this] { m_before = this->checkState(); });
    }

    // Only a QCheckBox takes the tristate setting. Radio buttons ignore the style apart from its
    // use in MakeHost and in the click handler.
    void ApplyStyle(DWORD style, DWORD) override {
        const DWORD type = style & BS_TYPEMASK;
        if constexpr (std::is_same_v<Base, QCheckBox>) {
            this->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        }
    }
    void ShowText(const std::wstring& text) override { this->setText(ToQString(text)); }

    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override {
        if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
            return 0;
        }
        switch (message) {
            case BM_GETCHECK:
                *handled = true;
                // For example, a partly checked box answers BST_INDETERMINATE. A radio button
                // never reports that value, because RadioButton returns only Checked or Unchecked.
                return this->checkState() == Qt::Checked            ? BST_CHECKED
                       : this->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                                    : BST_UNCHECKED;
            case BM_SETCHECK:
                *handled = true;
                // Any wParam other than the two tested values unchecks the control. On a radio
                // button, BST_INDETERMINATE also unchecks, because RadioButton checks only for
                // Qt::Checked.
                this->setCheckState(wParam == BST_CHECKED         ? Qt::Checked
                                    : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                  : Qt::Unchecked);
                return 0;
            case BM_CLICK:
                *handled = true;
                // Goes through the same press and click handlers as a user click, so the
                // automatic-kind rule applies and BN_CLICKED is sent.
                this->click();
                return 0;
            default:
                return 0;
        }
    }

  private:
    Qt::CheckState m_before = Qt::Unchecked;
};

// The check state of a radio button, which Qt keeps as a bool.
class RadioButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;
    // These hide rather than override, and CheckableHost calls them through its Base type, so the
    // template works the same for both widget kinds.
    Qt::CheckState checkState() const { return isChecked() ? Qt::Checked : Qt::Unchecked; }
    void setCheckState(Qt::CheckState state) { setChecked(state == Qt::Checked); }
};

class GroupHost : public Host<QGroupBox> {
  public:
    using Host::Host;
    void ShowText(const std::wstring& text) override { setTitle(ToQString(text)); }
    // Always true, whatever the group box's style.
    bool ForwardsMouse() const override { return true; }
};

// --- edit controls -----------------------------------------------------------------------------

class EditHost : public Host<QLineEdit> {
  public:
    // textChanged fires for program changes as well as typing, so text set through ShowText also
    // produces EN_CHANGE.
    explicit EditHost(HWND hwnd, QWidget* parent) : Host(hwnd, parent) {
        QObject::connect(this, &QLineEdit::textChanged,
                         [this](const QString&) { NotifyParent(Hwnd(), EN_CHANGE); });
    }

    void ApplyStyle(DWORD style, DWORD) override {
        setReadOnly((style & ES_READONLY) != 0);
        setEchoMode((style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        // The low two style bits pick the horizontal alignment; for example, ES_RIGHT gives
        // AlignRight|AlignVCenter.
        const DWORD align = style & 3;
        setAlignment(Qt::AlignVCenter | (align == ES_CENTER  ? Qt::AlignHCenter
                                         : align == ES_RIGHT ? Qt::AlignRight
                                                             : Qt::AlignLeft));
        if (style & ES_NUMBER) {
            // Only non-negative whole numbers up to the largest int are accepted. The validator is
            // parented to the edit.
            setValidator(new QIntValidator(0, 2147483647, this));
        }
    }
    std::wstring CurrentText(const std::wstring&) const override { return text().toStdWString(); }
    void ShowText(const std::wstring& value) override { setText(ToQString(value)); }

    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override {
        if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
            return 0;
        }
        switch (message) {
            case EM_LIMITTEXT:
                *handled = true;
                // Both 0 and any larger value give 32767; for example, 100000 becomes 32767 and 50
                // stays 50.
                setMaxLength(wParam == 0 ? 32767
                                         : static_cast<int>(std::min<WPARAM>(wParam, 32767)));
                return 0;
            case EM_SETREADONLY:
                *handled = true;
                setReadOnly(wParam != 0);
                return TRUE;
            case EM_SETSEL:
                *handled = true;
                // A negative start clears the selection. A negative end means the end of the text.
                // For example, start 2 and end 5 select 3 characters; start 2 and end -1 in a
                // 10-character text select 8.
                if (static_cast<int>(wParam) < 0) {
                    deselect();
                } else {
                    const int end =
                        static_cast<int>(lParam) < 0 ? text().size() : static_cast<int>(lParam);
                    setSelection(static_cast<int>(wParam), end - static_cast<int>(wParam));
                }
                return 0;
            default:
                return 0;
        }
    }
};

// --- combo boxes
// ----------------------------------------------------------------------------------

class ComboHost : public Host<QComboBox> {
  public:
    // activated fires only for a choice the user makes, so CB_SETCURSEL and CB_SELECTSTRING send
    // no CBN_SELCHANGE.
    explicit ComboHost(HWND hwnd, QWidget* parent) : Host(hwnd, parent) {
        QObject::connect(this, &QComboBox::activated,
                         [this](int) { NotifyParent(Hwnd(), CBN_SELCHANGE); });
    }

    void ApplyStyle(DWORD style, DWORD) override {
        // Only the drop-down list type is non-editable; the other types in the low two bits get an
        // edit field.
        setEditable((style & 3) != CBS_DROPDOWNLIST);
        m_sorted = (style & CBS_SORT) != 0;
    }
    std::wstring CurrentText(const std::wstring&) const override {
        return currentText().toStdWString();
    }
    void ShowText(const std::wstring& text) override {
        // A non-editable combo shows only its chosen entry, so text set here is dropped.
        if (isEditable()) {
            setEditText(ToQString(text));
        }
    }

    // Marks the message handled up front and clears the mark only in the default case. The LPARAM
    // is read as a string pointer for every message, but only the string messages use it.
    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override {
        if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
            return 0;
        }
        *handled = true;
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        switch (message) {
            case CB_ADDSTRING: {
                const QString value = text != nullptr ? QString::fromWCharArray(text) : QString();
                int at = count();
                // A sorted insert goes after every entry that compares less than or equal to the
                // new one, ignoring case. For example, adding "banana" to "apple", "Cherry" gives
                // index 1, and a duplicate goes after its equal.
                if (m_sorted) {
                    at = 0;
                    while (at < count() && itemText(at).compare(value, Qt::CaseInsensitive) <= 0) {
                        ++at;
                    }
                }
                InsertKeepingSelection(at, value);
                return at;
            }
            case CB_INSERTSTRING: {
                // Any negative or too-large index appends; for example, -1 with 3 entries inserts
                // at 3, and that index is returned.
                const int at = static_cast<int>(wParam) < 0 || static_cast<int>(wParam) > count()
                                   ? count()
                                   : static_cast<int>(wParam);
                InsertKeepingSelection(at,
                                       text != nullptr ? QString::fromWCharArray(text) : QString());
                return at;
            }
            case CB_DELETESTRING:
                if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count()) {
                    return CB_ERR;
                }
                removeItem(static_cast<int>(wParam));
                // On success, returns the number of entries that remain.
                return count();
            case CB_RESETCONTENT:
                clear();
                return 0;
            case CB_GETCOUNT:
                return count();
            case CB_GETCURSEL:
                return currentIndex() < 0 ? CB_ERR : currentIndex();
            case CB_SETCURSEL:
                if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count()) {
                    // An index out of range also clears the current choice before CB_ERR is
                    // returned.
                    setCurrentIndex(-1);
                    return CB_ERR;
                }
                setCurrentIndex(static_cast<int>(wParam));
                return currentIndex();
            case CB_GETLBTEXTLEN:
                if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count()) {
                    return CB_ERR;
                }
                // The length is counted in wchar_t units and does not include the terminator.
                return itemText(static_cast<int>(wParam)).toStdWString().size();
            case CB_GETLBTEXT: {
                if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count() ||
                    lParam == 0) {
                    return CB_ERR;
                }
                const std::wstring value = itemText(static_cast<int>(wParam)).toStdWString();
                auto* out = reinterpret_cast<wchar_t*>(lParam);
                // Copies the terminator too, so the caller's buffer must hold at least
                // CB_GETLBTEXTLEN + 1 wide characters. The return value is the length without the
                // terminator.
                std::wmemcpy(out, value.c_str(), value.size() + 1);
                return static_cast<LRESULT>(value.size());
            }
            case CB_FINDSTRING:
            case CB_FINDSTRINGEXACT:
            case CB_SELECTSTRING: {
                // All three messages use the same wrapping search. Only CB_SELECTSTRING changes
                // the choice, and only when a match is found.
                const int found =
                    Find(static_cast<int>(wParam), text, message == CB_FINDSTRINGEXACT);
                if (message == CB_SELECTSTRING && found >= 0) {
                    setCurrentIndex(found);
                }
                return found < 0 ? CB_ERR : found;
            }
            case CB_GETITEMDATA:
                if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count()) {
                    return CB_ERR;
                }
                // Item data is stored as a qlonglong, and an entry whose data was never set reads
                // as 0.
                return static_cast<LRESULT>(itemData(static_cast<int>(wParam)).toLongLong());
            case CB_SETITEMDATA:
                if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count()) {
                    return CB_ERR;
                }
                setItemData(static_cast<int>(wParam), QVariant::fromValue<qlonglong>(lParam));
                return TRUE;
            case CB_SHOWDROPDOWN:
                if (wParam != 0) {
                    showPopup();
                } else {
                    hidePopup();
                }
                return TRUE;
            default:
                *handled = false;
                return 0;
        }
    }

  private:
    // A list that gets its first entry chooses nothing, as on Windows (the toolkit would choose
    // the new entry, which the program then reads as the user's choice).
    void InsertKeepingSelection(int at, const QString& value) {
        // This applies only to non-editable combos; an editable one keeps whatever the toolkit
        // chooses.
        const bool none = currentIndex() < 0;
        insertItem(at, value);
        if (none && !isEditable()) {
            setCurrentIndex(-1);
        }
    }

    // The first entry after `start` (wrapping round) whose text begins with, or for an exact
    // search equals, the given text without regard to case.
    int Find(int start, const wchar_t* text, bool exact) const {
        const int n = count();
        if (n == 0 || text == nullptr) {
            return -1;
        }
        const std::wstring wanted(text);
        // A start of -1, or one past the end, searches from 0. Otherwise the search begins after
        // start and wraps; with 3 entries and start 0, the order is 1, 2, 0, so the start entry is
        // checked last.
        const int first = start < 0 || start >= n ? 0 : start + 1;
        for (int step = 0; step < n; ++step) {
            const int index = (first + step) % n;
            const std::wstring item = itemText(index).toStdWString();
            // A prefix match needs the entry to be at least as long as the wanted text. An empty
            // wanted text matches the first entry searched.
            const bool match = exact ? EqualsNoCase(item, wanted)
                                     : item.size() >= wanted.size() &&
                                           EqualsNoCase(item.substr(0, wanted.size()), wanted);
            if (match) {
                return index;
            }
        }
        return -1;
    }

    // Set by ApplyStyle and read only when CB_ADDSTRING inserts.
    bool m_sorted = false;
};

// --- list views --------------------------------------------------------------------------------

// The report view (and the list and small-icon views, which show the same rows): a tree of
// top-level rows with a column per LVM_INSERTCOLUMNW, and check boxes with LVS_EX_CHECKBOXES.
class ListHost : public Host<QTreeWidget>, public ListViewModel {
  public:
    explicit ListHost(HWND hwnd, QWidget* parent) : Host(hwnd, parent), ListViewModel(this) {
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setColumnCount(1);
        QObject::connect(this, &QTreeWidget::itemChanged,
                         [this](QTreeWidgetItem* item, int column) {
                             // Reports only check-box changes in column 0 made by the user.
                             // Changes inside a QuietScope, or while LVS_EX_CHECKBOXES is off,
                             // stay silent.
                             if (column != 0 || m_quiet || !(ExtendedStyle() & LVS_EX_CHECKBOXES)) {
                                 return;
                             }
                             NMLISTVIEW change;
                             change.hdr.code = LVN_ITEMCHANGED;
                             change.iItem = indexOfTopLevelItem(item);
                             change.uChanged = LVIF_STATE;
                             const bool checked = item->checkState(0) == Qt::Checked;
                             // The old state is taken as the opposite of the new one: checking
                             // gives new image 2 and old image 1.
                             change.uNewState = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
                             change.uOldState = INDEXTOSTATEIMAGEMASK(checked ? 1 : 2);
                             NotifyParentNm(Hwnd(), &change.hdr);
                         });
    }

    void ApplyStyle(DWORD style, DWORD) override {
        // Headers show only in report mode without LVS_NOCOLUMNHEADER; the list and small-icon
        // modes hide them.
        const bool report = (style & LVS_TYPEMASK) == LVS_REPORT;
        setHeaderHidden(!report || (style & LVS_NOCOLUMNHEADER));
        setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::ExtendedSelection);
    }

    // After base handling, a button-up also passes its LPARAM to ReportClick. Column insertion is
    // handled here, and every other message goes to ListViewModel's ListMessage.
    LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override {
        if (HostBase::ClassProc(message, wParam, lParam, handled); *handled) {
            if (message == WM_LBUTTONUP) {
                ReportClick(Hwnd(), lParam);
            }
            return 0;
        }
        *handled = true;
        if (message == LVM_INSERTCOLUMNW) {
            return InsertColumn(static_cast<int>(wParam),
                                reinterpret_cast<const LVCOLUMNW*>(lParam));
        }
        return ListMessage(message, wParam, lParam, handled);
    }

  protected:
    int RowCount() const override { return topLevelItemCount(); }

    // The row is built and inserted under a QuietScope, so its starting check state is not
    // reported. The state is applied after the insert because SetRowState finds the row by its
    // index.
    void InsertRow(int at, const LVITEMW& item) override {
        auto* row = new QTreeWidgetItem;
        QuietScope quiet(this);
        if ((item.mask & LVIF_TEXT) && item.pszText != nullptr) {
            row->setText(0, QString::fromWCharArray(item.pszText));
        }
        if (ExtendedStyle() & LVS_EX_CHECKBOXES) {
            row->setCheckState(0, Qt::Unchecked);
        }
        insertTopLevelItem(at, row);
        if (item.mask & LVIF_STATE) {
            SetRowState(at, item.state, item.stateMask);
        }
    }

    bool DeleteRow(int row) override {
        // takeTopLevelItem hands the row over, so it is deleted here.
        delete takeTopLevelItem(row);
        return true;
    }

    void DeleteAllRows() override { clear(); }

    bool SetRowText(int row, int column, const QString& text) override {
        QuietScope quiet(this);
        topLevelItem(row)->setText(column, text);
        return true;
    }

    std::optional<std::wstring> RowText(int row, int column) const override {
        return topLevelItem(row)->text(column).toStdWString();
    }

    // With check boxes on, checked rows report state image 2 and all others report 1, matching the
    // image that the itemChanged handler reports.
    UINT RowState(int index) const override {
        QTreeWidgetItem* row = topLevelItem(index);
        UINT state = 0;
        if (row->isSelected()) {
            state |= LVIS_SELECTED;
        }
        if (currentItem() == row) {
            state |= LVIS_FOCUSED;
        }
        if (ExtendedStyle() & LVS_EX_CHECKBOXES) {
            state |= INDEXTOSTATEIMAGEMASK(row->checkState(0) == Qt::Checked ? 2 : 1);
        }
        return state;
    }

    void SetRowState(int index, UINT state, UINT mask) override {
        QTreeWidgetItem* row = topLevelItem(index);
        QuietScope quiet(this);
        if ((mask & LVIS_STATEIMAGEMASK) && (ExtendedStyle() & LVS_EX_CHECKBOXES)) {
            // The state image index sits above bit 12; for example, INDEXTOSTATEIMAGEMASK(2)
            // shifts back to 2 and checks the row, and any other index unchecks it.
            const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
            row->setCheckState(0, image == 2 ? Qt::Checked : Qt::Unchecked);
        }
        if (mask & LVIS_SELECTED) {
            row->setSelected((state & LVIS_SELECTED) != 0);
        }
        // Focus can only be moved onto a row; clearing LVIS_FOCUSED leaves the current row as it
        // is.
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
            setCurrentItem(row);
        }
    }

    int SelectedCount() const override { return static_cast<int>(selectedItems().size()); }

    // Check boxes, once turned on, start unchecked.
    void ExtendedStyleChanged(DWORD previous) override {
        // Acts only when the style turns on, so rows that already have check boxes keep their
        // states when other extended bits change.
        if ((ExtendedStyle() & LVS_EX_CHECKBOXES) && !(previous & LVS_EX_CHECKBOXES)) {
            QuietScope quiet(this);
            for (int i = 0; i < topLevelItemCount(); ++i) {
                topLevelItem(i)->setCheckState(0, Qt::Unchecked);
            }
        }
    }

  private:
    // Changes that the program makes are not reported back to it as the user's.
    struct QuietScope {
        // Saves the previous flag and restores it on exit, so a nested scope, such as SetRowState
        // inside InsertRow, leaves the outer scope still quiet.
        explicit QuietScope(ListHost* host) : m_host(host), m_was(host->m_quiet) {
            host->m_quiet = true;
        }
        ~QuietScope() { m_host->m_quiet = m_was; }
        ListHost* m_host;
        bool m_was;
    };

    // The index is clamped to the number of columns inserted so far; for example, index 5 with 2
    // columns gives 2. The header text and width are set at that index, which is returned, or -1
    // for a null column.
    LRESULT InsertColumn(int index, const LVCOLUMNW* column) {
        if (column == nullptr) {
            return -1;
        }
        const int at = std::clamp(index, 0, m_columns);
        // Counts the inserted columns. The first insert keeps the single column the constructor
        // made.
        m_columns = std::max(m_columns + 1, 1);
        setColumnCount(m_columns);
        if (column->mask & LVCF_TEXT) {
            headerItem()->setText(at, column->pszText != nullptr
                                          ? QString::fromWCharArray(column->pszText)
                                          : QString());
        }
        if (column->mask & LVCF_WIDTH) {
            setColumnWidth(at, column->cx);
        }
        return at;
    }

    int m_columns = 0;
    bool m_quiet = false;
};

}  // namespace

// Creates the host for the record's kind, picking among button and list view variants by style
// bits. It stores the widget and host in the record, then applies the record's styles once.
QWidget* MakeHost(const RecordPtr& record, QWidget* parent) {
    const HWND hwnd = record->hwnd;
    QWidget* widget = nullptr;
    HostBase* host = nullptr;
    // Takes the same new object as both a QWidget and a HostBase, so the two pointers stored in
    // the record refer to one host.
    auto make = [&](auto* made) {
        widget = made;
        host = made;
    };
    switch (record->kind) {
        case WindowKind::Dialog:
            make(new DialogHost(hwnd, parent));
            break;
        case WindowKind::Static:
            make(new StaticHost(hwnd, parent));
            break;
        case WindowKind::Button: {
            const DWORD type = record->style & BS_TYPEMASK;
            // The four check-box types share the QCheckBox host, the two radio types share the
            // radio host, and every remaining type becomes a push button.
            if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                type == BS_AUTO3STATE) {
                make(new CheckableHost<QCheckBox>(hwnd, parent));
            } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
                make(new CheckableHost<RadioButton>(hwnd, parent));
            } else if (type == BS_GROUPBOX) {
                make(new GroupHost(hwnd, parent));
            } else {
                make(new PushHost(hwnd, parent));
            }
            break;
        }
        case WindowKind::Edit:
            make(new EditHost(hwnd, parent));
            break;
        case WindowKind::ComboBox:
            make(new ComboHost(hwnd, parent));
            break;
        case WindowKind::ListView:
            // Only LVS_ICON gets the icon grid; the list, small-icon and report modes all use the
            // tree of rows.
            if ((record->style & LVS_TYPEMASK) == LVS_ICON) {
                make(new IconListHost(hwnd, parent));
            } else {
                make(new ListHost(hwnd, parent));
            }
            break;
        case WindowKind::Tab:
            make(new TabHost(hwnd, parent));
            break;
        case WindowKind::Plain:
        case WindowKind::Remote:
            make(new PlainHost(hwnd, parent));
            break;
    }
    record->widget = widget;
    record->host = host;
    // Styles are applied only after the record knows its host and widget.
    host->ApplyStyle(record->style, record->exStyle);
    return widget;
}

}  // namespace platform::ui::detail
