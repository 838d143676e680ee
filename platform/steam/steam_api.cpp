// The simulated Steam client. A game started by Steam finds SteamAppId in its environment; the
// simulator opens its session on that alone and answers every other question from the settings
// read in SimSettings.cpp. Everything here is reachable from the crash guard, which may run in a
// fault handler on any thread: state is atomics only, nothing allocates or locks.
#include "platform/steam/steam_api.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>

#include "platform/steam/SimSettings.h"
#include "platform/steam/SteamTrace.h"

namespace {

using steamsim::SwitchOn;
using steamsim::TraceLine;

// Different values for the two handles, so that a caller that swaps them gets nothing.
constexpr HSteamPipe kPipe = 3;
constexpr HSteamUser kUser = 5;

std::atomic<bool> g_open{false};
std::atomic<uint32> g_appId{0};
std::atomic<uint32> g_lastTicket{0};

// A client that stops answering, as one stuck on a lock would: the call never returns.
[[noreturn]] void NeverReturn() {
    for (;;) {
#ifdef _WIN32
        ::Sleep(INFINITE);
#else
        ::pause();
#endif
    }
}

bool SameText(const char* a, const char* b) {
    return a != nullptr && std::strcmp(a, b) == 0;
}

// Why an interface request gets null, or nullptr when it is granted.
const char* RefusalReason(const char* version, const char* expected, const char* offSwitch) {
    if (!g_open.load()) return "no session";
    if (!SameText(version, expected)) return "unknown version";
    if (SwitchOn(offSwitch)) return offSwitch;
    return nullptr;
}

template <typename Interface>
Interface* Grant(const char* call, const char* version, const char* refusal, Interface* object) {
    TraceLine line(call);
    line.Text(" ").Text(version);
    if (refusal != nullptr) {
        line.Text(" null: ").Text(refusal).Write();
        return nullptr;
    }
    line.Text(" ok").Write();
    return object;
}

class SteamUserSim final : public ISteamUser {
  public:
    constexpr SteamUserSim() = default;

    CSteamID GetSteamID() override {
        const uint64 id = steamsim::ReadSteamId().value_or(0);
        TraceLine("GetSteamID ").Number(id).Write();
        return CSteamID(id);
    }

    HAuthTicket GetAuthSessionTicket(void* pTicket, int cbMaxTicket, uint32* pcbTicket) override {
        if (pcbTicket != nullptr) *pcbTicket = 0;
        const char* refusal = nullptr;
        std::size_t length = 0;
        if (!g_open.load()) {
            refusal = "no session";
        } else if (pTicket == nullptr || cbMaxTicket < 0) {
            refusal = "no buffer";
        } else {
            switch (steamsim::ReadTicket(static_cast<unsigned char*>(pTicket),
                                         static_cast<std::size_t>(cbMaxTicket), &length)) {
                case steamsim::TicketStatus::kOk:
                    break;
                case steamsim::TicketStatus::kMalformed:
                    refusal = "malformed QM_STEAM_TICKET_HEX";
                    break;
                case steamsim::TicketStatus::kTooLong:
                    refusal = "buffer too small";
                    break;
            }
        }

        HAuthTicket handle = k_HAuthTicketInvalid;
        if (refusal == nullptr) {
            if (pcbTicket != nullptr) *pcbTicket = static_cast<uint32>(length);
            if (!SwitchOn("QM_STEAM_TICKET_HANDLE_ZERO")) handle = g_lastTicket.fetch_add(1) + 1;
        }
        TraceLine line("GetAuthSessionTicket handle=");
        line.Number(handle).Text(" len=").Number(length);
        if (refusal != nullptr) line.Text(" refused: ").Text(refusal);
        line.Write();
        return handle;
    }

    void CancelAuthTicket(HAuthTicket hAuthTicket) override {
        TraceLine("CancelAuthTicket ").Number(hAuthTicket).Write();
    }
};

class SteamFriendsSim final : public ISteamFriends {
  public:
    constexpr SteamFriendsSim() = default;
};

class SteamUtilsSim final : public ISteamUtils {
  public:
    constexpr SteamUtilsSim() = default;

    uint32 GetAppID() override {
        const uint32 appId = g_appId.load();
        TraceLine("GetAppID ").Number(appId).Write();
        return appId;
    }
};

// Constant-initialised and trivially destructible: usable before any constructor has run and
// after every destructor, which matters for a crash during start-up or exit.
constinit SteamUserSim g_user;
constinit SteamFriendsSim g_friends;
constinit SteamUtilsSim g_utils;

class SteamClientSim final : public ISteamClient {
  public:
    constexpr SteamClientSim() = default;

    ISteamUser* GetISteamUser(HSteamUser hSteamUser, HSteamPipe hSteamPipe,
                              const char* pchVersion) override {
        const char* refusal = RefusalReason(pchVersion, kSteamUserVersion, "QM_STEAM_NO_USER");
        if (refusal == nullptr && (hSteamUser != kUser || hSteamPipe != kPipe))
            refusal = "wrong handles";
        return Grant<ISteamUser>("GetISteamUser", pchVersion, refusal, &g_user);
    }

    ISteamFriends* GetISteamFriends(HSteamUser hSteamUser, HSteamPipe hSteamPipe,
                                    const char* pchVersion) override {
        const char* refusal =
            RefusalReason(pchVersion, kSteamFriendsVersion, "QM_STEAM_NO_FRIENDS");
        if (refusal == nullptr && (hSteamUser != kUser || hSteamPipe != kPipe))
            refusal = "wrong handles";
        return Grant<ISteamFriends>("GetISteamFriends", pchVersion, refusal, &g_friends);
    }

    ISteamUtils* GetISteamUtils(HSteamPipe hSteamPipe, const char* pchVersion) override {
        const char* refusal = RefusalReason(pchVersion, kSteamUtilsVersion, "QM_STEAM_NO_UTILS");
        if (refusal == nullptr && hSteamPipe != kPipe) refusal = "wrong handles";
        return Grant<ISteamUtils>("GetISteamUtils", pchVersion, refusal, &g_utils);
    }
};

// Unused in a build that leaves SteamInternal_CreateInterface out.
[[maybe_unused]] constinit SteamClientSim g_client;

// The helpers of the init entries are unused in a build that leaves both out.

// Why the session cannot open, or nullptr when it can (with the application ID in *appId).
[[maybe_unused]] const char* SessionRefusal(uint32* appId) {
    if (SwitchOn("QM_STEAM_INIT_FAIL")) return "QM_STEAM_INIT_FAIL";
    const auto id = steamsim::ReadAppId();
    if (!id) return "no SteamAppId";
    *appId = *id;
    return nullptr;
}

[[maybe_unused]] void OpenSession(uint32 appId) {
    g_appId.store(appId);
    // Ticket handles count from 1 in every session, so traces of separate runs compare line by
    // line.
    if (!g_open.exchange(true)) g_lastTicket.store(0);
}

// Whether the client gives out an interface by this version text (an interface switched off by
// its setting counts as one the client lacks).
[[maybe_unused]] bool Offered(const char* version) {
    return SameText(version, kSteamClientVersion) ||
           (SameText(version, kSteamUserVersion) && !SwitchOn("QM_STEAM_NO_USER")) ||
           (SameText(version, kSteamFriendsVersion) && !SwitchOn("QM_STEAM_NO_FRIENDS")) ||
           (SameText(version, kSteamUtilsVersion) && !SwitchOn("QM_STEAM_NO_UTILS"));
}

// Fills a caller's message buffer: always ends with a NUL, never writes past its size.
class ErrorText {
  public:
    explicit ErrorText(SteamErrMsg& buffer) : m_buffer(buffer) { m_buffer[0] = 0; }

    ErrorText& Put(const char* text) {
        for (; text != nullptr && *text != 0 && m_length + 1 < sizeof m_buffer; ++text)
            m_buffer[m_length++] = *text;
        m_buffer[m_length] = 0;
        return *this;
    }

  private:
    SteamErrMsg& m_buffer;
    std::size_t m_length = 0;
};

}  // namespace

// The build leaves out the functions named by QM_STEAM_LEAVE_OUT_<name>, so that the shapes of the
// library's releases (which init entry it exports) and broken libraries can be built from one
// source.
#ifndef QM_STEAM_LEAVE_OUT_SteamAPI_Init
S_API bool SteamAPI_Init() {
    uint32 appId = 0;
    const char* refusal = SessionRefusal(&appId);
    if (refusal == nullptr) OpenSession(appId);
    TraceLine line("SteamAPI_Init ");
    if (refusal != nullptr)
        line.Text("fail: ").Text(refusal).Write();
    else
        line.Text("ok").Write();
    return refusal == nullptr;
}
#endif

#ifndef QM_STEAM_LEAVE_OUT_SteamInternal_SteamAPI_Init
S_API ESteamAPIInitResult SteamInternal_SteamAPI_Init(const char* pszInternalCheckInterfaceVersions,
                                                      SteamErrMsg* pOutErrMsg) {
    ESteamAPIInitResult result = k_ESteamAPIInitResult_OK;
    uint32 appId = 0;
    const char* refusal = SessionRefusal(&appId);
    const char* missing = nullptr;
    if (refusal != nullptr) {
        result = SwitchOn("QM_STEAM_INIT_FAIL") ? k_ESteamAPIInitResult_FailedGeneric
                                                : k_ESteamAPIInitResult_NoSteamClient;
    } else if (pszInternalCheckInterfaceVersions == nullptr ||
               *pszInternalCheckInterfaceVersions == 0) {
        // A caller that names no versions would have a session of a client it never checked.
        refusal = "no interface versions";
        result = k_ESteamAPIInitResult_VersionMismatch;
    } else {
        for (const char* v = pszInternalCheckInterfaceVersions; *v != 0; v += std::strlen(v) + 1) {
            if (!Offered(v)) {
                refusal = "no interface ";
                missing = v;
                result = k_ESteamAPIInitResult_VersionMismatch;
                break;
            }
        }
    }
    if (refusal == nullptr) OpenSession(appId);

    TraceLine line("SteamInternal_SteamAPI_Init versions=");
    if (pszInternalCheckInterfaceVersions == nullptr) {
        line.Text(nullptr);
    } else {
        for (const char* v = pszInternalCheckInterfaceVersions; *v != 0; v += std::strlen(v) + 1)
            line.Text(v == pszInternalCheckInterfaceVersions ? "" : ",").Text(v);
    }
    if (refusal != nullptr) {
        line.Text(" fail: ").Text(refusal);
        if (missing != nullptr) line.Text(missing);
    } else {
        line.Text(" ok");
    }
    line.Write();

    if (pOutErrMsg != nullptr) {
        ErrorText text(*pOutErrMsg);
        if (refusal != nullptr) text.Put(refusal).Put(missing);
    }
    return result;
}
#endif

#ifndef QM_STEAM_LEAVE_OUT_SteamAPI_Shutdown
S_API void SteamAPI_Shutdown() {
    g_open.store(false);
    TraceLine("SteamAPI_Shutdown").Write();
    if (SwitchOn("QM_STEAM_SHUTDOWN_HANG")) NeverReturn();
}
#endif

#ifndef QM_STEAM_LEAVE_OUT_SteamAPI_GetHSteamPipe
S_API HSteamPipe SteamAPI_GetHSteamPipe() {
    const HSteamPipe pipe = g_open.load() ? kPipe : 0;
    TraceLine("SteamAPI_GetHSteamPipe ").Number(static_cast<uint64>(pipe)).Write();
    return pipe;
}
#endif

#ifndef QM_STEAM_LEAVE_OUT_SteamAPI_GetHSteamUser
S_API HSteamUser SteamAPI_GetHSteamUser() {
    const HSteamUser user = g_open.load() ? kUser : 0;
    TraceLine("SteamAPI_GetHSteamUser ").Number(static_cast<uint64>(user)).Write();
    return user;
}
#endif

#ifndef QM_STEAM_LEAVE_OUT_SteamInternal_CreateInterface
S_API void* SteamInternal_CreateInterface(const char* ver) {
    const char* refusal = !g_open.load()                        ? "no session"
                          : !SameText(ver, kSteamClientVersion) ? "unknown version"
                                                                : nullptr;
    return Grant<ISteamClient>("SteamInternal_CreateInterface", ver, refusal, &g_client);
}
#endif
