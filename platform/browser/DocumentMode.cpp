/*
 * Writes the per-user setting on Windows and elsewhere only reports success.
 */
#include "platform/browser/DocumentMode.h"

#include "platform/env/UserSettings.h"

bool RequestNewestDocumentMode(const CString& executableName) {
#ifdef _WIN32
    if (executableName.empty()) return false;
    UserSettings* settings = UserSettings::Current();
    // A successful write alone is not enough: the value read back must match too.
    return settings->WriteNumber(kBrowserEmulationKey, executableName, kNewestDocumentMode) &&
           settings->ReadNumber(kBrowserEmulationKey, executableName) == kNewestDocumentMode;
#else
    (void)executableName;
    return true;
#endif
}
