// The program's own icon as a window takes it (CWnd::SetIcon).
//
// Contract: LoadAppIcon(id, png, size) gives the icon with resource id `id`, for the life of the
// process; repeated calls with one id give the same handle.
//   - Windows: the executable's ICON resource `id` at the standard icon size (the system scales it
//     for the small slot, as it does for LoadIcon);
//     png and size are not looked at. Null when the executable has no such icon.
//   - Elsewhere: the PNG image png/size, which the caller owns for the life of the process (the
//     compiled-in resources). Null when png is null or size is 0.
#pragma once

#include <cstddef>

#include "platform/ui/UserApi.h"

HICON LoadAppIcon(UINT id, const BYTE* png, std::size_t size);
