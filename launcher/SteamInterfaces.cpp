#include "launcher/SteamInterfaces.h"

namespace {

struct SteamInterfaceContext {
    ISteamClient* client = nullptr;
    ISteamUser* user = nullptr;
    ISteamFriends* friends = nullptr;
    ISteamUtils* utils = nullptr;
};

SteamInterfaceContext g_steam;

void FillContext() {
    HSteamUser user = SteamAPI_GetHSteamUser();
    HSteamPipe pipe = SteamAPI_GetHSteamPipe();
    if (pipe == 0) return;
    if (!g_steam.client)
        g_steam.client =
            static_cast<ISteamClient*>(SteamInternal_CreateInterface(kSteamClientVersion));
    if (!g_steam.client) return;
    if (!g_steam.user) g_steam.user = g_steam.client->GetISteamUser(user, pipe, kSteamUserVersion);
    if (!g_steam.user) return;
    if (!g_steam.friends)
        g_steam.friends = g_steam.client->GetISteamFriends(user, pipe, kSteamFriendsVersion);
    if (!g_steam.friends) return;
    if (!g_steam.utils) g_steam.utils = g_steam.client->GetISteamUtils(pipe, kSteamUtilsVersion);
}

template <typename T>
T* Get(T* SteamInterfaceContext::*slot) {
    if (SteamAPI_GetHSteamPipe() == 0) return nullptr;
    if (!(g_steam.*slot)) FillContext();
    return g_steam.*slot;
}

}  // namespace

ISteamUser* SteamUser() {
    return Get(&SteamInterfaceContext::user);
}
ISteamUtils* SteamUtils() {
    return Get(&SteamInterfaceContext::utils);
}
