#include "platform/process/ShellExecute.h"
#include "platform/text/WindowsApi.h"

DWORD WaitForInputIdle(const ProcessHandle& process, DWORD milliseconds) {
    if (process.pid <= 0) return WAIT_FAILED;
    HANDLE handle = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE,
                                  static_cast<DWORD>(process.pid));
    if (handle == nullptr) {
        // A process that has ended and been let go of by everyone no longer has its number:
        // there is nothing left to wait for. Anything else is a failed wait.
        return ::GetLastError() == ERROR_INVALID_PARAMETER ? 0 : WAIT_FAILED;
    }
    const DWORD result = ::WaitForInputIdle(handle, milliseconds);
    ::CloseHandle(handle);
    return result;
}
