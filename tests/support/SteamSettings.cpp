/*
 * Removes each listed variable from the process environment; one that is not set does no harm.
 */
#include "tests/support/SteamSettings.h"

#include <stdlib.h>

namespace qmtest {

void ClearSteamSimulatorSettings() {
#ifdef _WIN32
    for (const char* name : kSteamSimulatorSettings) _putenv_s(name, "");
#else
    for (const char* name : kSteamSimulatorSettings) unsetenv(name);
#endif
}

}  // namespace qmtest
