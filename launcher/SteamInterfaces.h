// The launcher's side of the Steam client library: the library beside the executable, loaded
// while the launcher runs, its five imports found by name, and one process-wide table of the
// client's interface pointers, filled on first need and never cleared.
//
// Contract:
// - The library is the file kSteamApiLibraryFileName names (libsteam_api.so; steam_api64.dll on
//   Windows) in the folder of the executable file the process
//   runs (where the system's loader would look, whatever module path the window is given).
//   SteamApiLoad, SteamApiInit and SteamApiShutdown load it on first need, once per process, on
//   the launcher window's thread; once loaded it stays loaded until the process ends (interface
//   pointers and the crash guard rely on that). The library is usable only when it exports all
//   five imports; the init import is SteamAPI_Init where the library exports it, else the newer
//   init entry of later releases. A library that is missing, cannot be loaded or lacks an import
//   is not used at all.
// - SteamApiInit opens the session: SteamAPI_Init, or the newer entry called the way the later
//   releases' own SteamAPI_Init calls it. kLibraryUnusable comes with the reason in *fault.
// - SteamApiShutdown calls SteamAPI_Shutdown when the library is usable; otherwise nothing.
//   SteamApiShutdownIfLoaded does the same but never loads: it is for the crash guard, on
//   whatever thread faults (no allocation, no lock).
// - SteamUser() and SteamUtils() give null while there is no pipe (no usable library, or no
//   session). Otherwise a null entry triggers a fill: the client first ("SteamClient017"), then
//   the user, friends and utilities interfaces in that order; the first null ends the fill and
//   the entries filled before it stay. Called from the launcher window's thread, and from the
//   crash guard (reads of pointers that, once set, never change).
#pragma once

#include "platform/steam/steam_api.h"
#include "platform/text/CString.h"

enum class SteamApiInitResult {
    kOpen,            // the session is open
    kRefused,         // the library is usable and did not open the session
    kLibraryUnusable  // no usable library: missing, not loadable, or lacking an import
};

// Loads the library if that has not been tried yet; its failure is SteamApiInit's to tell.
void SteamApiLoad();
SteamApiInitResult SteamApiInit(CString* fault);
void SteamApiShutdown();
void SteamApiShutdownIfLoaded();

ISteamUser* SteamUser();
ISteamUtils* SteamUtils();
