// Message boxes: the application's boxes (AfxMessageBox), a window's boxes (CWnd::MessageBox) and
// boxes with no owner (MessageBoxW with a null owner, what the worker thread uses).
//
// Contract:
//   - Any thread may ask for a box. On the UI thread it is shown at once; from any other thread it
//     is handed to the UI thread (see WorkerThread.h) and the asking thread waits for the answer.
//     A box asked for off the UI thread never has an owner.
//   - AfxMessageBox's owner is the application's main window when called on the UI thread and that
//     window exists; otherwise none.
//   - Caption: the given one, else the application name (the executable's file name without its
//     extension, so a renamed copy of the program shows its new name).
//   - Icon: MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION; a type that names no
//     icon gets the default: warning for OK boxes, question for Yes/No boxes.
//   - Buttons: MB_OK or MB_YESNO (any other button set is shown as OK). The answer is IDOK, IDYES
//   or
//     IDNO; closing a Yes/No box without a button answers IDNO, an OK box IDOK.
//
// Answer mode, for runs with no person (off unless the environment sets it):
//   QM_MESSAGEBOX=auto        each box is answered about 100 ms after it has been shown, with its
//                             default button (OK, Yes) or with the next entry of ...
//   QM_MESSAGEBOX_ANSWERS     ... a comma list of answers (ok, yes, no), used in order, one per
//   box,
//                             across the process; an entry that names no button of the box, or the
//                             end of the list, gives the default button.
//   QM_MESSAGEBOX_DELAY_MS    the answer's delay after the box is shown instead of about 100 ms
//                             (0 to 60000), so that a run can look at the box on screen
//   QM_MESSAGEBOX_LOG         a file to which one line per box is appended (whether or not the
//                             answer mode is on), UTF-8, fields separated by a tab:
//                               caption <TAB> icon <TAB> buttons <TAB> text <TAB> answer
//                             icon: error | question | warning | info; buttons: ok | yesno;
//                             answer: ok | yes | no; in the text a backslash is written as \\, a
//                             line feed as \n, a carriage return as \r and a tab as \t.
//                             Example: QMSteamLauncher<TAB>error<TAB>ok<TAB>Failed to run X<TAB>ok
#pragma once

#include "platform/text/CString.h"
#include "platform/ui/UserApi.h"

class CWnd;

#ifdef _WIN32
// The system's own MessageBoxW would show a box on whichever thread asks, outside the answer mode
// and the record: the system's calls to it come here instead, as windows.h itself maps names.
// The window backend, which shows the real box, undoes this.
#define MessageBoxW QmMessageBoxW
#endif

int AfxMessageBox(LPCWSTR text, UINT type = MB_OK);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Starts QM_MESSAGEBOX_ANSWERS over from its first entry (tests that set the same list again).
void ResetMessageBoxAnswers();

// The common path of all of the above; owner may be null.
int ShowMessageBoxFor(CWnd* owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The names used in the record and in the answer list.
const char* MessageBoxIconName(UINT type);     // after applying the default icon
const char* MessageBoxButtonsName(UINT type);  // "ok" or "yesno"
const char* MessageBoxAnswerName(int answer);  // "ok", "yes", "no"
// The icon bits the box shows: the given ones, or the default for its buttons.
UINT EffectiveMessageBoxIcon(UINT type);
// The record line (without the line end) of one box.
CString FormatMessageBoxRecord(const CString& caption, const CString& text, UINT type, int answer);
