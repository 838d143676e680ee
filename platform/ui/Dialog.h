// CDialog: a window made from a dialog template, run modally (DoModal) or modelessly (Create),
// with CProgressCtrl, the one control kind the launcher's dialogs hold.
//
// Contract (UI thread only):
//   - DoModal creates the window hidden, calls OnInitDialog, and then, unless OnInitDialog ended
//     the dialog or hid the window with a show command, shows it (WM_SHOWWINDOW is sent when it
//     becomes visible) and runs a nested loop until EndDialog. The loop stops once the handler that
//     called EndDialog returns; DoModal then destroys the window (through the virtual
//     DestroyWindow) and returns the code given to EndDialog, or -1 when the window backend gave
//     up (the test double's deadline).
//   - Create makes a modeless dialog: created hidden, OnInitDialog called, shown by ShowWindow.
//     EndDialog on a modeless dialog only hides it.
//   - Enter goes to OnOK and Escape to OnCancel (both end the dialog by default); a dialog that
//     overrides them to do nothing leaves those keys to its content.
//   - Templates are registered by id (RegisterDialogTemplate, usually by the resources at start)
//     or handed over directly (SetTemplate). Where the window backend reads the program's own
//     dialog resources (Win32), a dialog given no template directly is made from the resource of
//     its id when there is one, and the registered template is not looked at. A dialog with no
//     template at all is a plain framed window. The parent given to the constructor or to Create
//     owns the dialog's window.
#pragma once

#include <vector>

#include "platform/ui/UiBackend.h"
#include "platform/ui/Wnd.h"

using INT_PTR = std::intptr_t;

struct DialogControlTemplate {
    enum class Kind { ProgressBar };
    int id = 0;
    Kind kind = Kind::ProgressBar;
    RECT rect;  // pixels, relative to the window's top left corner
};

struct DialogTemplate {
    CString caption;
    int width = 0;  // pixels
    int height = 0;
    bool decorated = true;  // false: a borderless popup
    bool resizable = false;
    std::vector<DialogControlTemplate> controls;
};

void RegisterDialogTemplate(UINT id, const DialogTemplate& dialogTemplate);

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);

    void SetTemplate(const DialogTemplate& dialogTemplate);

    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    BOOL PreTranslateMessage(MSG* msg) override;

    int m_nModalResult = 0;

  protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnShowCommand(int showCmd) override;

  private:
    bool CreateFromTemplate();

    UINT m_templateId;
    CWnd* m_pParent;
    DialogTemplate m_template;
    bool m_haveTemplate = false;
    bool m_modal = false;
    bool m_ended = false;
    bool m_inInit = false;
    bool m_hiddenByInit = false;
};

class CProgressCtrl : public CWnd {
  public:
    void SetRange(short lower, short upper);
    int SetPos(int position);  // returns the previous position
    int GetPos() const { return m_pos; }

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void Update();
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};
