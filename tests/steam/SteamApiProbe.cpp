// Opens a session and prints the application ID, so a test can see that this program loaded the
// library it was meant to. With "--shutdowns N" it only calls SteamAPI_Shutdown N times: another
// process writing to a trace that a test shares with it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/steam/steam_api.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--shutdowns") == 0) {
        for (int i = std::atoi(argv[2]); i > 0; --i) SteamAPI_Shutdown();
        return 0;
    }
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
