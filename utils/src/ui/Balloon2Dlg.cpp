#include "Balloon2Dlg.h"

#include "platform/ui/window_functions.h"

// The notice's content, fade and drawing are not built yet: the window is created, sized by
// nothing and never drawn, so a caller may show and hide it without seeing anything.

CBalloon2Dlg g_Balloon;

CBalloon2Dlg::CBalloon2Dlg() : platform::ui::Dialog(110) {}

CBalloon2Dlg::~CBalloon2Dlg() = default;

void CBalloon2Dlg::SetBalloonContent(int kind) {
    m_nKind = kind;
    m_blend = {};
    m_blend.SourceConstantAlpha = 0;
    SetWindowShape();
}

void CBalloon2Dlg::SetWindowShape() {}

void CBalloon2Dlg::DrawBalloon() {}

void CBalloon2Dlg::DoDataExchange(platform::ui::DataExchange* pDX) {
    platform::ui::Dialog::DoDataExchange(pDX);
    platform::ui::DDX_Control(pDX, 2045, m_link);
}

platform::BOOL CBalloon2Dlg::OnInitDialog() {
    platform::ui::Dialog::OnInitDialog();
    return platform::TRUE;
}

void HideBalloon() {
    if (g_Balloon.GetSafeHwnd() == nullptr) {
        return;
    }
    g_Balloon.KillTimer(3);
    g_Balloon.KillTimer(1);
    g_Balloon.ShowWindow(platform::SW_HIDE);
}
