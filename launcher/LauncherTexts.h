// Message texts the launcher shows from more than one place.
#pragma once

inline constexpr wchar_t kLaunchFromSteamText[] =
    L"This application needs to be launched from Steam.\nPlease, try to launch again from Steam.";
inline constexpr wchar_t kAuthResultFailText[] =
    L"Can not run game client.\nError: Problems with auth result";
