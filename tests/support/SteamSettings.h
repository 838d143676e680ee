// The settings the Steam simulator (platform/steam) reads from the environment. A test clears
// them all before it sets the few it wants, so one test's switches never reach another and none
// leaks in from the caller's environment.
#pragma once

namespace qmtest {

inline constexpr const char* kSteamSimulatorSettings[] = {
    "SteamAppId",
    "QM_STEAM_INIT_FAIL",
    "QM_STEAM_TICKET_HEX",
    "QM_STEAM_TICKET_EMPTY",
    "QM_STEAM_TICKET_HANDLE_ZERO",
    "QM_STEAM_ID",
    "QM_STEAM_NO_USER",
    "QM_STEAM_NO_FRIENDS",
    "QM_STEAM_NO_UTILS",
    "QM_STEAM_SHUTDOWN_HANG",
    "QM_STEAM_TRACE",
};

// Removes every one of them from the process environment.
void ClearSteamSimulatorSettings();

}  // namespace qmtest
