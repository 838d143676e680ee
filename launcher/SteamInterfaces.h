// The launcher's Steam interface context: one process-wide table of the Steam client's interface
// pointers, filled on first need from the client library and never cleared.
//
// Contract: SteamUser() and SteamUtils() give null while the library has no pipe (no session).
// Otherwise a null entry triggers a fill: the client first ("SteamClient017"), then the user,
// friends and utilities interfaces in that order; the first null ends the fill and the entries
// filled before it stay. Called from the launcher window's thread, and from the crash guard on
// whatever thread faults (reads of pointers that, once set, never change).
#pragma once

#include "platform/steam/steam_api.h"

ISteamUser* SteamUser();
ISteamUtils* SteamUtils();
