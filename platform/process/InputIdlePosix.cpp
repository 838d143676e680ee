#include "platform/process/ShellExecute.h"

DWORD WaitForInputIdle(const ProcessHandle& process, DWORD) {
    return process.pid > 0 ? 0 : WAIT_FAILED;
}
