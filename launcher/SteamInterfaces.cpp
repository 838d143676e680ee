#include "launcher/SteamInterfaces.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/env/Env.h"
#include "platform/library/SharedLibrary.h"
#include "platform/text/Ansi.h"

namespace {

constexpr const wchar_t* kSteamLibraryName = kSteamApiLibraryFileName;

// The later releases' SteamAPI_Init tells the newer init entry which interface versions the
// program will ask for, so that a client without one of them refuses the session at once: each
// version text with its NUL, then an empty text. The list names exactly what the fill below asks
// the client for (the client interface itself aside), utilities first as those releases do.
template <std::size_t... N>
constexpr auto VersionList(const char (&... versions)[N]) {
    std::array<char, (N + ...) + 1> list{};
    std::size_t at = 0;
    for (std::string_view version : {std::string_view(versions, N)...})
        for (char c : version) list[at++] = c;
    return list;
}
constexpr auto kCheckedVersions =
    VersionList(kSteamUtilsVersion, kSteamUserVersion, kSteamFriendsVersion);

// The library's five imports, with the init import in one of its two forms.
struct SteamImports {
    bool (*init)() = nullptr;
    ESteamAPIInitResult (*initEntry)(const char*, SteamErrMsg*) = nullptr;
    void (*shutdown)() = nullptr;
    HSteamPipe (*getPipe)() = nullptr;
    HSteamUser (*getUser)() = nullptr;
    void* (*createInterface)(const char*) = nullptr;
};

// Filled once on the window's thread before g_imports points at it, read from any thread after;
// g_imports stays null while there is no usable library.
constinit SteamImports g_table;
std::atomic<const SteamImports*> g_imports{nullptr};
// The window's thread only.
bool g_loadTried = false;
CString g_loadFault;
CSharedLibrary* g_library = nullptr;

template <typename Function>
void Resolve(const CSharedLibrary& library, const char* name, Function* slot,
             std::vector<const char*>* missing) {
    *slot = reinterpret_cast<Function>(library.GetProcAddress(name));
    if (*slot == nullptr) missing->push_back(name);
}

const SteamImports* LoadedImports() {
    return g_imports.load(std::memory_order_acquire);
}

const SteamImports* LoadOnce() {
    if (const SteamImports* imports = LoadedImports()) return imports;
    if (g_loadTried) return nullptr;
    g_loadTried = true;

    CSharedLibrary library = CSharedLibrary::LoadBesideExecutable(kSteamLibraryName, &g_loadFault);
    if (!library.IsLoaded()) return nullptr;

    SteamImports imports;
    std::vector<const char*> missing;
    Resolve(library, "SteamAPI_Init", &imports.init, &missing);
    if (imports.init == nullptr) {
        Resolve(library, "SteamInternal_SteamAPI_Init", &imports.initEntry, &missing);
        // Either form of the init import will do.
        if (imports.initEntry != nullptr) missing.clear();
    }
    Resolve(library, "SteamAPI_Shutdown", &imports.shutdown, &missing);
    Resolve(library, "SteamAPI_GetHSteamPipe", &imports.getPipe, &missing);
    Resolve(library, "SteamAPI_GetHSteamUser", &imports.getUser, &missing);
    Resolve(library, "SteamInternal_CreateInterface", &imports.createInterface, &missing);
    if (!missing.empty()) {
        g_loadFault = library.Path() + L": lacks";
        for (const char* name : missing)
            g_loadFault += CString(name == missing.front() ? L" " : L", ") + AnsiToWide(name);
        return nullptr;
    }

    g_table = imports;
    // Never closed: interface pointers handed out stay valid for the whole process, and the crash
    // guard may call into the library until the process is gone.
    g_library = new CSharedLibrary(std::move(library));
    g_imports.store(&g_table, std::memory_order_release);
    return &g_table;
}

struct SteamInterfaceContext {
    ISteamClient* client = nullptr;
    ISteamUser* user = nullptr;
    ISteamFriends* friends = nullptr;
    ISteamUtils* utils = nullptr;
};

SteamInterfaceContext g_steam;

void FillContext(const SteamImports& steam) {
    HSteamUser user = steam.getUser();
    HSteamPipe pipe = steam.getPipe();
    if (pipe == 0) return;
    if (!g_steam.client)
        g_steam.client = static_cast<ISteamClient*>(steam.createInterface(kSteamClientVersion));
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
    const SteamImports* steam = LoadedImports();
    if (steam == nullptr || steam->getPipe() == 0) return nullptr;
    if (!(g_steam.*slot)) FillContext(*steam);
    return g_steam.*slot;
}

}  // namespace

void SteamApiLoad() {
    LoadOnce();
}

SteamApiInitResult SteamApiInit(CString* fault) {
    const SteamImports* steam = LoadOnce();
    if (steam == nullptr) {
        if (fault != nullptr) *fault = g_loadFault;
        return SteamApiInitResult::kLibraryUnusable;
    }
    if (steam->init != nullptr)
        return steam->init() ? SteamApiInitResult::kOpen : SteamApiInitResult::kRefused;
    SteamErrMsg message = {};
    ESteamAPIInitResult result = steam->initEntry(kCheckedVersions.data(), &message);
    if (result == k_ESteamAPIInitResult_OK) return SteamApiInitResult::kOpen;
    message[sizeof message - 1] = '\0';
    OutputDebugStringW(
        FormatString(L"SteamInternal_SteamAPI_Init fail : %d ", static_cast<int>(result)) +
        AnsiToWide(message));
    return SteamApiInitResult::kRefused;
}

void SteamApiShutdown() {
    if (const SteamImports* steam = LoadOnce()) steam->shutdown();
}

void SteamApiShutdownIfLoaded() {
    if (const SteamImports* steam = LoadedImports()) steam->shutdown();
}

ISteamUser* SteamUser() {
    return Get(&SteamInterfaceContext::user);
}
ISteamUtils* SteamUtils() {
    return Get(&SteamInterfaceContext::utils);
}
