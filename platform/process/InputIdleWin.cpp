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
    DWORD result = ::WaitForInputIdle(handle, milliseconds);
    // The system fails the wait on a process that has ended (before or during it); for the
    // starter that is the same moment as a program that became ready and ended.
    if (result == WAIT_FAILED && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) result = 0;
    ::CloseHandle(handle);
    return result;
}
