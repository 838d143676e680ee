// Start-up milestones: when this process reached each step between its start and the gate page,
// for the start-up benchmark (bench/startup-bench), which writes the same steps for a bare
// browser window and compares the two.
//
// Contract: a debug aid that costs nothing unless asked for. Only when the environment variable
// QM_MILESTONES names a file does a call append one line to it,
//     <milliseconds> <name>
// the milliseconds on the clock of Env::GetTickCount (monotonic, wrapping at 2^32: compare two
// values only by their difference), the name one of the k* names below. Each name is written
// the first time it is reached for that file and never again in the same process, so a step
// that repeats (a second document, a second showing) keeps its first moment. Nothing goes into the
// launcher log; a file that cannot be written is ignored. Main thread only.
#pragma once

#include "platform/text/ApiTypes.h"

inline constexpr char kMilestonesVariable[] = "QM_MILESTONES";

namespace milestone {
// The process's own start, as the system recorded it (before the program was loaded).
inline constexpr char kProcessStart[] = "process-start";
// The window is told it is about to be shown for the first time.
inline constexpr char kWindowShown[] = "window-shown";
// The local waiting page's document is complete.
inline constexpr char kWaitingPageLoaded[] = "waiting-page-loaded";
// The window asks its browser for the gate address.
inline constexpr char kGateAsked[] = "gate-asked";
// The first document from the web (the gate's page) is complete.
inline constexpr char kGatePageLoaded[] = "gate-page-loaded";
// The game launcher runs and the window is about to close.
inline constexpr char kGameLauncherStarted[] = "game-launcher-started";
}  // namespace milestone

// Writes the milestone with the present time (see the contract above).
void MarkMilestone(const char* name);
// Writes the process-start milestone with the process's recorded start time; falls back to the
// present time when the system does not tell. Call it first thing in main.
void MarkProcessStart();
