/*
 * Gives the update window its icon, keeps Escape and Enter from reaching the dialog's own
 * handling, posts the creator's message on close, and turns a byte count into a bar position.
 */
#include "update/SelfUpdateDlg.h"

BEGIN_MESSAGE_MAP(CQMSteamLauncherSelfUpdateDlg, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CQMSteamLauncherSelfUpdateDlg::CQMSteamLauncherSelfUpdateDlg(UINT templateId, HICON icon)
    : CDialog(templateId, nullptr), m_hIcon(icon) {}

CQMSteamLauncherSelfUpdateDlg::~CQMSteamLauncherSelfUpdateDlg() = default;

BOOL CQMSteamLauncherSelfUpdateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

BOOL CQMSteamLauncherSelfUpdateDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
    if (msg->wParam == VK_RETURN) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CQMSteamLauncherSelfUpdateDlg::OnClose() {
    ::PostMessage(m_hLauncherWnd, m_nEndMessage, 0, 0);
    CDialog::OnClose();
}

int SelfUpdateProgressPosition(std::uint32_t received, int total) {
    if (total == 0) return 0;
    double position = static_cast<double>(received) / total * 100.0;
    if (!(position > 0)) return 0;  // a negative total, and NaN, clamp to the bottom
    if (position >= 100) return 100;
    // The cast drops the fraction: 1 of 3 bytes gives 33.3 and shows 33, so the bar reaches 100
    // only once the expected total has arrived.
    return static_cast<int>(position);
}
