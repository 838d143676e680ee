// The running executable's image lock. On Windows a running executable can be renamed but not
// deleted or written, and the system keeps that rule itself: there this does nothing. On Linux
// the process holds its own executable open with reading shared and writing denied for its whole
// life, so Env::DeleteFile refuses it the same way (and a renamed image keeps its lock, as it
// keeps its name in the process list).
#pragma once

#include "platform/text/ApiTypes.h"

// Takes the lock once; later calls do nothing. False when the executable cannot be opened.
bool HoldRunningImage();

// Puts the file `replacement` in the place of the running program `image`, keeping the old image
// under the name `aside`; all three lie in one folder, and `aside` must not exist. On failure the
// program is still under `image` and `aside` is gone again (a stop between the steps may still
// leave `aside` as the image's second name on Linux).
//   - Linux: `aside` becomes a second name of the image, then `replacement` takes the image's name
//     in one step: at no moment is `image` missing.
//   - Windows: a running program's file can be renamed but neither replaced nor deleted, so the
//     image is renamed to `aside` and `replacement` to `image`, one straight after the other
//     (between the two, for that instant, `image` is missing); when the second rename fails, the
//     image goes back under its own name.
// Every step goes through Env, so a test can fail any of them.
bool ReplaceRunningImage(LPCWSTR replacement, LPCWSTR image, LPCWSTR aside);
