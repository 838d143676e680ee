// Opens a session and prints the application ID, so a test can see that this program loaded the
// library it was meant to.
#include <cstdio>

#include "platform/steam/steam_api.h"

int main() {
    if (!SteamAPI_Init()) return 1;
    auto* client = static_cast<ISteamClient*>(SteamInternal_CreateInterface(kSteamClientVersion));
    ISteamUtils* utils = client != nullptr
                             ? client->GetISteamUtils(SteamAPI_GetHSteamPipe(), kSteamUtilsVersion)
                             : nullptr;
    if (utils == nullptr) return 2;
    std::printf("appid=%u\n", static_cast<unsigned>(utils->GetAppID()));
    SteamAPI_Shutdown();
    return 0;
}
