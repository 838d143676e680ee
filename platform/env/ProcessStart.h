// When the running process began, on the clock of Env::GetTickCount.
#pragma once

#include "platform/text/WinTypes.h"

// The moment the process was made (before its program was loaded: the loader's and the static
// constructors' time counts), on the monotonic millisecond clock of PosixEnv's GetTickCount.
// The system keeps it in scheduler ticks, so it is exact to one tick (10 ms on Linux), always
// rounded down. False when the system does not tell.
bool GetProcessStartTickCount(DWORD* tick);
