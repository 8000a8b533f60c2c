// CBalloon2Dlg: the notice that appears above the notification area while the pointer rests on
// the tray icon: the battery notice (power source, percent, time left, and a link when wireless
// devices are off) or, after a click on that link, the list of devices that are off. It fades in,
// stays while the pointer is over it and fades out four seconds after the pointer leaves.
//
// Only the user-interface thread runs the notice. The power-status poll writes the four status
// copies from its own thread; each is read whole when the content is set.
#pragma once

#include <atomic>
#include <string>

#include "PavraControls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/drawing.h"

class CBalloon2Dlg : public platform::ui::Dialog {
  public:
    CBalloon2Dlg();
    ~CBalloon2Dlg() override;

    // Kind 1 the battery notice, anything else the device notice: texts, fonts, colours, icon
    // and background for the present status copies, then the window's shape and place.
    void SetBalloonContent(int kind);
    // The rounded window region and the topmost place above the notification area; not shown.
    void SetWindowShape();
    // The notice drawn opaquely, with the link control showing m_sLink.
    void DrawBalloon();

    int m_nFadeAcc = 0;
    platform::BLENDFUNCTION m_blend{};
    platform::HBITMAP m_bmpBack = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    platform::LOGFONTW m_lfTitle{};
    platform::LOGFONTW m_lfBody{};
    int m_nKind = 1;
    int m_nIconId = 2167;
    std::wstring m_sTitle;
    std::wstring m_sBody;
    platform::COLORREF m_crTitle = 0;
    platform::COLORREF m_crBody = 0;
    std::wstring m_sLink;
    CHyperLink m_link;
    std::atomic<int> m_nPowerStatus{0};
    std::atomic<int> m_nPercent{-1};
    std::atomic<int> m_nSeconds{-1};
    std::atomic<int> m_nBatteryCount{0};

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
};

// The one notice of the program, created at start-up from template 110 and never shown until a
// notice is asked for.
extern CBalloon2Dlg g_Balloon;

// Stops the fade and the auto-hide timers (3 and 1) and hides the notice at once.
void HideBalloon();
