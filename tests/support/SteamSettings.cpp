#include "tests/support/SteamSettings.h"

#include <stdlib.h>

namespace qmtest {

void ClearSteamSimulatorSettings() {
    for (const char* name : kSteamSimulatorSettings) unsetenv(name);
}

}  // namespace qmtest
