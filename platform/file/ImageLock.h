// The running executable's image lock. On Windows a running executable can be renamed but not
// deleted or written, and the system keeps that rule itself: there this does nothing. On Linux
// the process holds its own executable open with reading shared and writing denied for its whole
// life, so Env::DeleteFile refuses it the same way (and a renamed image keeps its lock, as it
// keeps its name in the process list).
#pragma once

// Takes the lock once; later calls do nothing. False when the executable cannot be opened.
bool HoldRunningImage();
