/*
 * Builds a dialog's window and progress bars from a template and runs it, modally or not. DoModal
 * and Create share CreateFromTemplate and then call OnInitDialog. Enter, Escape and WM_CLOSE lead
 * through OnOK or OnCancel to EndDialog, whose m_ended flag stops the modal loop. A progress bar
 * keeps an integer range and position and gives the backend only a fraction.
 */
#include "platform/ui/Dialog.h"

#include <algorithm>
#include <map>

namespace {

// Built at first use, so a registration made during another source file's static initialisation
// finds the map ready.
std::map<UINT, DialogTemplate>& Templates() {
    static std::map<UINT, DialogTemplate> templates;
    return templates;
}

}  // namespace

void RegisterDialogTemplate(UINT id, const DialogTemplate& dialogTemplate) {
    Templates()[id] = dialogTemplate;
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParent(parent) {}

void CDialog::SetTemplate(const DialogTemplate& dialogTemplate) {
    m_template = dialogTemplate;
    m_haveTemplate = true;
}

bool CDialog::CreateFromTemplate() {
    UiBackend* backend = UiBackend::Current();
    // A template handed over directly is the caller's choice; otherwise the program's own
    // resource decides where the backend reads one, and the registered copy everywhere else.
    std::vector<int> resourceBars;
    if (!m_haveTemplate &&
        backend->CreateDialogFromResource(this, m_templateId, m_pParent, &resourceBars)) {
        AttachHandle();
        for (int id : resourceBars) {
            auto control = std::make_unique<CProgressCtrl>();
            // The pointer is needed here and in AttachHandle before the move into AddControl,
            // which leaves control empty.
            backend->AttachResourceControl(this, id, control.get());
            control->AttachHandle();
            AddControl(id, std::move(control));
        }
        return m_hWnd != nullptr;
    }
    if (!m_haveTemplate) {
        // An id that was never registered leaves m_template at its defaults: no caption, no
        // controls and size 0, which leaves the size to the content.
        auto it = Templates().find(m_templateId);
        if (it != Templates().end()) m_template = it->second;
        m_haveTemplate = true;
    }
    WindowStyle style;
    style.title = m_template.caption;
    style.decorated = m_template.decorated;
    style.resizable = m_template.resizable;
    style.width = m_template.width;
    style.height = m_template.height;
    style.owner = m_pParent;
    CreateNative(style);
    for (const DialogControlTemplate& c : m_template.controls) {
        auto control = std::make_unique<CProgressCtrl>();
        backend->CreateProgressBar(this, control.get(), c.rect);
        control->AttachHandle();
        AddControl(c.id, std::move(control));
    }
    return m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal() {
    m_modal = true;
    m_ended = false;
    m_nModalResult = -1;
    if (!CreateFromTemplate()) return -1;

    m_inInit = true;
    m_hiddenByInit = false;
    OnInitDialog();
    m_inInit = false;

    if (!m_ended) {
        if (!m_hiddenByInit && !IsWindowVisible()) ShowWindow(SW_SHOW);
        // Showing the window can run a handler that ends the dialog, so m_ended is tested again
        // before the loop is entered.
        if (!m_ended && !UiBackend::Current()->RunModalLoop([this] { return m_ended; })) {
            m_nModalResult = -1;
        }
    }
    DestroyWindow();
    m_modal = false;
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_templateId = templateId;
    m_pParent = parent;
    m_modal = false;
    m_ended = false;
    if (!CreateFromTemplate()) return FALSE;
    m_inInit = true;
    OnInitDialog();
    m_inInit = false;
    return TRUE;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (!m_modal) {
        ShowWindow(SW_HIDE);
        return;
    }
    // The window is not destroyed here, because the handler that called may still be running on
    // it; DoModal does that after the loop. Wake is needed because a blocked loop would not look
    // at m_ended again.
    m_ended = true;
    UiBackend* backend = UiBackend::Current();
    backend->NoteDialogEnded(this, result);
    backend->Wake();
}

void CDialog::OnShowCommand(int showCmd) {
    // The last show command inside OnInitDialog decides: SW_HIDE followed by SW_SHOW leaves the
    // flag false.
    if (m_inInit) m_hiddenByInit = showCmd == SW_HIDE;
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}
void CDialog::OnOK() {
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN) return FALSE;
    if (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE) return FALSE;
    // The key counts as used only if the handler changed something: a modal dialog ended, or a
    // visible one was hidden, as EndDialog does to a modeless dialog.
    bool wasEnded = m_ended;
    bool wasVisible = IsWindowVisible();
    if (msg->wParam == VK_RETURN) {
        OnOK();
    } else {
        OnCancel();
    }
    // A dialog that ignores Enter or Escape leaves the key to its content (a form in a page).
    return (m_ended && !wasEnded) || (wasVisible && !IsWindowVisible());
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CProgressCtrl::SetRange(short lower, short upper) {
    m_lower = lower;
    m_upper = upper;
    Update();
}

int CProgressCtrl::SetPos(int position) {
    int previous = m_pos;
    m_pos = position;
    Update();
    return previous;
}

void CProgressCtrl::Update() {
    // Sorting the bounds lets a reversed range work, as std::clamp needs the lower one first: from
    // 100 to 0, position 25 gives (25 - 100) / (0 - 100) = 0.75.
    m_pos = std::clamp(m_pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    double fraction =
        m_upper == m_lower ? 0.0 : static_cast<double>(m_pos - m_lower) / (m_upper - m_lower);
    if (m_pBackendWindow) UiBackend::Current()->SetProgressFraction(this, fraction);
}

LRESULT CProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case PBM_SETRANGE:
            // The casts to short restore the sign: a word of 0xFFF6 becomes -10.
            SetRange(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                     static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam))));
            return 0;
        case PBM_SETPOS:
            return SetPos(static_cast<int>(wParam));
        default:
            return CWnd::WindowProc(message, wParam, lParam);
    }
}
