// The tray application's message box (CWarningDlg), its yes/no question (CConfirmDlg) and the
// about box (CAboutDlg). Callers build them on their stack, set their content and run them
// modally.
#pragma once

#include <string>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "platform/ui/dialog.h"

// A title, a text and OK, in a topmost window of the size the caller gives, centred on the work
// area. Without SetContent it opens at 380 x 130 with an empty title and text.
class CWarningDlg : public platform::ui::Dialog {
  public:
    CWarningDlg();

    void SetContent(const std::wstring& sTitle, const std::wstring& sText, int nWidth, int nHeight);

    std::wstring m_sTitle;
    std::wstring m_sText;
    CPavraStatic m_stcText;
    int m_nWidth = 380;
    int m_nHeight = 130;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    void OnPaint() override;
};

// The program's message to the user: text string nTextId under the program's title (string 112),
// at the size the caller gives, run modally over pOwner, the window it speaks for, which takes no
// input meanwhile (none for the hidden window's messages).
void ShowWarning(platform::UINT nTextId, int nWidth, int nHeight,
                 platform::ui::Window* pOwner = nullptr);

// A question with OK and Cancel, 330 x 130, centred and topmost.
class CConfirmDlg : public platform::ui::Dialog {
  public:
    CConfirmDlg();

    void SetContent(const std::wstring& sTitle, const std::wstring& sText);
    // Runs the dialog: true only when the user chose OK. Cancel, Escape, the close box and a
    // dialog that could not be opened all count as no.
    [[nodiscard]] bool Ask();

    std::wstring m_sTitle;
    std::wstring m_sText;
    CPavraStatic m_stcText;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    void OnPaint() override;
};

// The about box: its own picture with the product's icon (none in the right-to-left edition),
// the product name and three lines. It uses none of the skin's hooks.
class CAboutDlg : public CFrameDlg {
  public:
    CAboutDlg();

    CPavraStatic m_stcHeading;
    CPavraStatic m_stcLine1;
    CPavraStatic m_stcLine2;
    CPavraStatic m_stcLine3;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    void OnPaint() override;

  private:
    void InitDialogControls();
};
