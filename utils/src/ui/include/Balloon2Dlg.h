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
    // The background bitmap's own height; the notice is taller where the device list needs it.
    int m_nBackHeight = 0;
    // Where the link stands, and where the device list's box ends: below a list that runs to
    // more than one line, so that the list never runs into the link.
    int m_nLinkY = 61;
    int m_nBodyBottom = 83;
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
    // False from SetBalloonContent until the fade in is complete (the auto-hide then runs).
    bool m_bFadeComplete = false;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    // 3 a fade step (and, once the fade is complete, the auto-hide timer 1); 1 the fade-out.
    void OnTimer(platform::UINT_PTR nId) override;
    // The notice is drawn by the fade and DrawBalloon only: nothing erases it.
    platform::BOOL OnEraseBkgnd(platform::HDC hDC) override;
    // The pointer over the notice stops the auto-hide; leaving it starts it again.
    void OnMouseMove(platform::UINT nFlags, platform::POINT point) override;
    void OnMouseLeave() override;

  private:
    // The link switches between the battery and the device notice.
    platform::LRESULT OnHyperlinkClicked(platform::WPARAM wParam, platform::LPARAM lParam);
    // Draws the notice on a fresh copy of the background and puts it on the window: blended with
    // m_blend for a fade step, opaquely for DrawBalloon.
    void ComposeNotice(bool bFadeStep);
    // The device list's box, and the room the list needs: the link below it, the notice taller.
    platform::RECT DeviceBodyRect() const;
    void MakeRoomForDevices();
    void DrawTexts(platform::HDC hDC, bool bFadeStep);
    // The link control's text and place; a zero size leaves no clickable area.
    void PlaceLink(const std::wstring& sText, int nWidth, int nHeight);
};

// The one notice of the program, created at start-up from template 110 and never shown until a
// notice is asked for.
extern CBalloon2Dlg g_Balloon;

// Stops the fade and the auto-hide timers (3 and 1) and hides the notice at once.
void HideBalloon();

// The battery picture of the notice for a percent: one step per tenth (1-10 the emptiest, 96-100
// the fullest, the steps above 60 a little wider); 0 for 0, negative and above 100.
int GetBatteryBitmapId(int nPercent);
// Asks the service for the state of each wireless device of g_DeviceList (the wireless network
// "Wifi" and the modem "3G"), stores the answers in the list and answers how many are off. A
// device whose state cannot be asked keeps its last state and is not counted.
int GetDeviceDisableCount();
// The display names of the devices of g_DeviceList that are off, joined by ", ": in list order,
// and in reverse order in the right-to-left edition.
void SetDeviceListStr(std::wstring& sText);
