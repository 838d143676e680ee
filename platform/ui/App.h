// CWinApp: the application object, and AfxWinMain, the process's entry into the window platform.
//
// Contract:
//   - There is one application object per process, a global constructed before main; the most
//     recently constructed one is the application.
//   - AfxWinMain(argc, argv) sets the locale from the environment, fills m_lpCmdLine with the
//     arguments after the program name, makes the calling thread the UI thread and installs the
//     window backend for the run, calls InitInstance and returns 0. It lives in the backend's
//     library. With GTK the arguments are joined with blanks (an argument holding a blank or
//     nothing is quoted, as a Windows command line would carry it); with no display it says so on
//     stderr and returns 1 without calling InitInstance. On Windows m_lpCmdLine is the process's
//     own command line after the program name, exactly as typed (CommandLineTail).
//   - The application name is the executable's file name without its extension, taken from the
//     module path (split at '/', and at '\' too on Windows); it is every message box's caption.
#pragma once

#include "platform/text/CString.h"
#include "platform/ui/UserApi.h"

class CWnd;

class CWinApp {
  public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    void SetRegistryKey(LPCWSTR key) { m_strRegistryKey = key; }

    // Set by AfxWinMain before InitInstance.
    LPCWSTR m_lpCmdLine = L"";
    CWnd* m_pMainWnd = nullptr;
    LPCWSTR m_pszAppName = nullptr;

    void SetCommandLine(const CString& commandLine);

  private:
    CString m_strCmdLine;
    CString m_strAppName;
    CString m_strRegistryKey;
    friend LPCWSTR AfxGetAppName();
};

CWinApp* AfxGetApp();
// The application name (see above), also when there is no application object.
LPCWSTR AfxGetAppName();
// The executable's file name without folder and extension.
CString AppNameFromModulePath(const CString& modulePath);
// Arguments after the program name as one command-line text.
CString JoinCommandLine(int argc, char** argv);
// A whole command line's text after its program name and the blanks that follow it.
CString CommandLineTail(const CString& commandLine);

int AfxWinMain(int argc, char** argv);
