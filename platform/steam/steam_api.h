// The Steam client library as the launcher sees it: five exported functions (one of them the init
// entry, in either of its two forms) and three interfaces reached through the client interface by
// their version texts.
//
// Contract:
// - The init entry opens the session; the pipe and user handles are non-zero only while it is
//   open. SteamAPI_Shutdown may be called at any time, also without a successful init and more
//   than once.
// - SteamInternal_CreateInterface gives the client interface for kSteamClientVersion while the
//   session is open, null otherwise. The client gives each interface only for its own version text
//   and the handles of the open session, null otherwise.
// - Interface objects live for the whole process: a pointer obtained once may be used after
//   SteamAPI_Shutdown without harm (the crash guard does exactly that). Callers never delete them.
// - Every function may be called from any thread.
// - Names, version texts and argument orders are those the launcher is written against; the
//   declarations are ours and list only what the launcher uses.
#pragma once

#include <cstdint>

using int32 = std::int32_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

using HSteamPipe = int32;
using HSteamUser = int32;
using HAuthTicket = uint32;
constexpr HAuthTicket k_HAuthTicketInvalid = 0;

inline constexpr char kSteamClientVersion[] = "SteamClient017";
inline constexpr char kSteamUserVersion[] = "SteamUser019";
inline constexpr char kSteamFriendsVersion[] = "SteamFriends015";
inline constexpr char kSteamUtilsVersion[] = "SteamUtils008";

// A player's 64-bit Steam ID; 0 is no valid ID.
class CSteamID {
  public:
    constexpr CSteamID() = default;
    constexpr explicit CSteamID(uint64 steamId) : m_steamid(steamId) {}

    constexpr uint64 ConvertToUint64() const { return m_steamid; }
    constexpr bool IsValid() const { return m_steamid != 0; }
    constexpr bool operator==(const CSteamID&) const = default;

  private:
    uint64 m_steamid = 0;
};

// The player's side of the session.
class ISteamUser {
  public:
    virtual CSteamID GetSteamID() = 0;
    // Writes the ticket's bytes to the start of pTicket (never more than cbMaxTicket) and their
    // count to *pcbTicket. Returns the ticket's handle, k_HAuthTicketInvalid when there is none.
    virtual HAuthTicket GetAuthSessionTicket(void* pTicket, int cbMaxTicket, uint32* pcbTicket) = 0;
    virtual void CancelAuthTicket(HAuthTicket hAuthTicket) = 0;

  protected:
    ~ISteamUser() = default;
};

// Asked for only because the client hands interfaces out in a fixed order; the launcher calls none
// of its methods.
class ISteamFriends {
  protected:
    ~ISteamFriends() = default;
};

class ISteamUtils {
  public:
    // The running application's Steam application ID.
    virtual uint32 GetAppID() = 0;

  protected:
    ~ISteamUtils() = default;
};

class ISteamClient {
  public:
    virtual ISteamUser* GetISteamUser(HSteamUser hSteamUser, HSteamPipe hSteamPipe,
                                      const char* pchVersion) = 0;
    virtual ISteamFriends* GetISteamFriends(HSteamUser hSteamUser, HSteamPipe hSteamPipe,
                                            const char* pchVersion) = 0;
    virtual ISteamUtils* GetISteamUtils(HSteamPipe hSteamPipe, const char* pchVersion) = 0;

  protected:
    ~ISteamClient() = default;
};

// What the newer init entry reports; only k_ESteamAPIInitResult_OK opens the session.
enum ESteamAPIInitResult {
    k_ESteamAPIInitResult_OK = 0,
    k_ESteamAPIInitResult_FailedGeneric = 1,    // any other failure
    k_ESteamAPIInitResult_NoSteamClient = 2,    // no Steam client to connect to
    k_ESteamAPIInitResult_VersionMismatch = 3,  // the client lacks an interface version asked for
};

// Room for the newer init entry's explanation of a failure, ending with a NUL.
using SteamErrMsg = char[1024];

// The library's file name, which a program looks for beside its own executable: a 64-bit and a
// 32-bit Windows program each load the library of their own bitness.
#if defined(_WIN64)
inline constexpr wchar_t kSteamApiLibraryFileName[] = L"steam_api64.dll";
#elif defined(_WIN32)
inline constexpr wchar_t kSteamApiLibraryFileName[] = L"steam_api.dll";
#else
inline constexpr wchar_t kSteamApiLibraryFileName[] = L"libsteam_api.so";
#endif

// The library's exports: on Windows the simulator's own build exports them from the DLL and
// a program linked against it imports them; elsewhere they are the library's only visible names.
#if defined(_WIN32) && defined(QM_STEAM_SIMULATOR_BUILD)
#define S_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define S_API extern "C" __declspec(dllimport)
#else
#define S_API extern "C" __attribute__((visibility("default")))
#endif

// A library exports one of the two init entries, or both:
// - SteamAPI_Init, in the releases whose interface versions the launcher asks for;
// - SteamInternal_SteamAPI_Init, in later releases, whose SteamAPI_Init is only an inline form in
//   their header that calls it with the versions of the interfaces the program will ask for
//   (each text ending with a NUL, and an empty text ending the list) and a null message, and
//   counts k_ESteamAPIInitResult_OK as success. The entry opens the session only when the client
//   offers every version listed; on failure it writes why to *pOutErrMsg, when that is not null.
S_API bool SteamAPI_Init();
S_API ESteamAPIInitResult SteamInternal_SteamAPI_Init(const char* pszInternalCheckInterfaceVersions,
                                                      SteamErrMsg* pOutErrMsg);
S_API void SteamAPI_Shutdown();
S_API HSteamPipe SteamAPI_GetHSteamPipe();
S_API HSteamUser SteamAPI_GetHSteamUser();
S_API void* SteamInternal_CreateInterface(const char* ver);
