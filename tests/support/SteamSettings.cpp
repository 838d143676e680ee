#include "tests/support/SteamSettings.h"

#include "tests/support/ScopedEnvVar.h"

namespace qmtest {

void ClearSteamSimulatorSettings() {
    for (const char* name : kSteamSimulatorSettings) UnsetEnvVar(name);
}

}  // namespace qmtest
