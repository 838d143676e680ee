// When the running process began, on the clock of Env::GetTickCount.
#pragma once

#include "platform/text/ApiTypes.h"

// The moment the process was made (before its program was loaded: the loader's and the static
// constructors' time counts), on the millisecond clock of the system Env's GetTickCount.
// Linux keeps it in scheduler ticks, so it is exact to one tick (10 ms), always rounded down;
// Windows keeps it on the wall clock (GetProcessTimes), so a change of the clock since the start
// moves it. False when the system does not tell.
bool GetProcessStartTickCount(DWORD* tick);
