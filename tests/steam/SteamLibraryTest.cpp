// The library loaded while the program runs, as the launcher loads it: the platform's loader, the
// two shapes of the simulator (which init entry each exports) and the newer init entry's checks.
// This program is linked against no build of the simulator, so each library it loads is the only
// copy of that file in the process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/library/SharedLibrary.h"
#include "platform/steam/steam_api.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/SteamSettings.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kOlder = QM_TEST_STEAM_LIBRARY_OLDER;
constexpr const char* kCurrent = QM_TEST_STEAM_LIBRARY_CURRENT;
constexpr const char* kWithoutInit = QM_TEST_STEAM_LIBRARY_WITHOUT_INIT;
// The file name the launcher looks for (libsteam_api.so, steam_api64.dll).
constexpr const char* kFileName = QM_TEST_STEAM_LIBRARY_FILE_NAME;
const CString kWideFileName = NativeToPath(kFileName);

CSharedLibrary Load(const std::string& path, CString* error = nullptr) {
    return CSharedLibrary::Load(NativeToPath(path), error);
}

template <typename Function>
Function Find(const CSharedLibrary& library, const char* name) {
    return reinterpret_cast<Function>(library.GetProcAddress(name));
}

class SteamLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearSettings();
        qmtest::SetEnvVar("QM_STEAM_TRACE", (m_folder / "trace.txt").c_str());
    }

    void TearDown() override { ClearSettings(); }

    static void ClearSettings() { qmtest::ClearSteamSimulatorSettings(); }

    std::vector<std::string> TraceLines() const {
        return qmtest::ReadLines(m_folder / "trace.txt");
    }

    qmtest::TempDir m_folder{"steam-library-"};
};

TEST_F(SteamLibraryTest, LoadOpensExactlyTheFileNamed) {
    const std::string text = m_folder / kFileName;
    std::ofstream(text) << "not a shared library\n";
    const std::string missing = (m_folder.Path() / "missing" / kFileName).string();
    struct Case {
        const char* name;
        std::string path;
        bool loads;
        std::string errorStart;  // what the reason begins with, when it does not load
    };
    const Case cases[] = {
        {"a library by its path", kOlder, true, ""},
        {"a missing file", missing, false, missing + ": "},
        {"a file that is no library", text, false, text + ": "},
        {"a folder", m_folder.Path().string(), false, m_folder.Path().string() + ": "},
        // The system would find the name in its library folders (or a test's LD_LIBRARY_PATH).
        {"a bare file name", kFileName, false, std::string(kFileName) + ": "},
        {"an empty path", "", false, ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString error = L"left over";
        CSharedLibrary library = Load(c.path, &error);
        EXPECT_EQ(library.IsLoaded(), c.loads);
        if (c.loads) {
            EXPECT_TRUE(error.IsEmpty());
        } else {
            const std::string reason = ToUtf8(error);
            EXPECT_TRUE(reason.starts_with(c.errorStart) && reason.size() > c.errorStart.size())
                << reason;
            EXPECT_EQ(library.GetProcAddress("SteamAPI_Shutdown"), nullptr);
        }
    }
    // The reason is optional.
    EXPECT_FALSE(Load(missing).IsLoaded());
}

// This program lies in bin/ beside the older shape; a library of the same name in the current
// directory is not looked at, nor is a name that leads elsewhere.
TEST_F(SteamLibraryTest, LoadBesideExecutableLooksOnlyInTheExecutablesFolder) {
    std::filesystem::copy_file(kCurrent, m_folder / kFileName);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.Path());
    CString error;
    CSharedLibrary library = CSharedLibrary::LoadBesideExecutable(kWideFileName, &error);
    std::filesystem::current_path(previous);

    ASSERT_TRUE(library.IsLoaded()) << ToUtf8(error);
    EXPECT_TRUE(std::filesystem::equivalent(PathToNative(library.Path()), kOlder))
        << PathToNative(library.Path());
    EXPECT_NE(library.GetProcAddress("SteamAPI_Init"), nullptr);
    for (const CString& name :
         {CString(), L"steam-current/" + kWideFileName, L"steam-current\\" + kWideFileName,
          L"/" + kWideFileName, L"absent_" + kWideFileName}) {
        SCOPED_TRACE(PathToNative(name));
        error.Empty();
        EXPECT_FALSE(CSharedLibrary::LoadBesideExecutable(name, &error).IsLoaded());
        EXPECT_FALSE(error.IsEmpty());
    }
}

TEST_F(SteamLibraryTest, GetProcAddressFindsOnlyTheLibrarysOwnExports) {
    CSharedLibrary library = Load(kOlder);
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_NE(library.GetProcAddress("SteamAPI_Init"), nullptr);
    EXPECT_NE(library.GetProcAddress("SteamInternal_CreateInterface"), nullptr);
    EXPECT_EQ(library.GetProcAddress("SteamAPI_InitFlat"), nullptr);
    // Its dependencies' exports and its own hidden functions are not the library's exports.
    EXPECT_EQ(library.GetProcAddress("malloc"), nullptr);
    EXPECT_EQ(library.GetProcAddress("_ZN8steamsim8SwitchOnEPKc"), nullptr);
    EXPECT_EQ(library.GetProcAddress(""), nullptr);
    EXPECT_EQ(library.GetProcAddress(nullptr), nullptr);
    EXPECT_EQ(CSharedLibrary().GetProcAddress("SteamAPI_Init"), nullptr);
}

// A file loaded twice is one copy with one state; a handle that is moved hands the library on.
TEST_F(SteamLibraryTest, SameFileIsOneCopyAndAMovedHandleKeepsItLoaded) {
    qmtest::SetEnvVar("SteamAppId", "480001");
    CSharedLibrary first = Load(kOlder);
    CSharedLibrary second = Load(kOlder);
    ASSERT_TRUE(first.IsLoaded() && second.IsLoaded());
    ASSERT_TRUE(Find<bool (*)()>(first, "SteamAPI_Init")());
    EXPECT_NE(Find<HSteamPipe (*)()>(second, "SteamAPI_GetHSteamPipe")(), 0);

    CSharedLibrary moved = std::move(first);
    EXPECT_FALSE(first.IsLoaded());
    second = CSharedLibrary();
    ASSERT_TRUE(moved.IsLoaded());
    EXPECT_NE(Find<HSteamPipe (*)()>(moved, "SteamAPI_GetHSteamPipe")(), 0);
    Find<void (*)()>(moved, "SteamAPI_Shutdown")();
    EXPECT_EQ(Find<HSteamPipe (*)()>(moved, "SteamAPI_GetHSteamPipe")(), 0);
}

// The older releases export SteamAPI_Init; the current ones have it only as an inline form in
// their header and export the newer entry instead. The rest is the same in both.
TEST_F(SteamLibraryTest, EachShapeExportsTheInitEntryOfItsReleases) {
    struct Case {
        const char* name;
        const char* path;
        bool init;
        bool newerEntry;
        bool rest;
    };
    const Case cases[] = {
        {"older", kOlder, true, false, true},
        {"current", kCurrent, false, true, true},
        {"without init (for the launcher's tests)", kWithoutInit, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSharedLibrary library = Load(c.path);
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_EQ(library.GetProcAddress("SteamAPI_Init") != nullptr, c.init);
        EXPECT_EQ(library.GetProcAddress("SteamInternal_SteamAPI_Init") != nullptr, c.newerEntry);
        for (const char* name : {"SteamAPI_Shutdown", "SteamAPI_GetHSteamPipe",
                                 "SteamAPI_GetHSteamUser", "SteamInternal_CreateInterface"})
            EXPECT_EQ(library.GetProcAddress(name) != nullptr, c.rest) << name;
    }
}

// The newer entry opens the session only when Steam gave the program its application ID and the
// client offers every interface version the caller lists; otherwise it says why.
TEST_F(SteamLibraryTest, NewerInitEntryChecksTheSessionAndEveryVersionListed) {
    CSharedLibrary library = Load(kCurrent);
    ASSERT_TRUE(library.IsLoaded());
    auto init = Find<ESteamAPIInitResult (*)(const char*, SteamErrMsg*)>(
        library, "SteamInternal_SteamAPI_Init");
    auto pipe = Find<HSteamPipe (*)()>(library, "SteamAPI_GetHSteamPipe");
    auto shutdown = Find<void (*)()>(library, "SteamAPI_Shutdown");
    ASSERT_TRUE(init && pipe && shutdown);

    // A list as the launcher passes it, and the same with one version the client does not have.
    static constexpr char kLauncherList[] = "SteamUtils008\0SteamUser019\0SteamFriends015\0";
    static constexpr char kNewerUser[] = "SteamUtils008\0SteamUser023\0";
    static constexpr char kWithClient[] = "SteamClient017\0SteamUtils008\0";
    struct Case {
        const char* name;
        const char* list;
        std::vector<std::pair<const char*, const char*>> settings;
        ESteamAPIInitResult result;
        std::string message;
        std::string traceLine;
    };
    const Case cases[] = {
        {"the launcher's versions",
         kLauncherList,
         {{"SteamAppId", "480001"}},
         k_ESteamAPIInitResult_OK,
         "",
         "SteamInternal_SteamAPI_Init versions=SteamUtils008,SteamUser019,SteamFriends015 ok"},
        {"the client's own version",
         kWithClient,
         {{"SteamAppId", "480001"}},
         k_ESteamAPIInitResult_OK,
         "",
         "SteamInternal_SteamAPI_Init versions=SteamClient017,SteamUtils008 ok"},
        {"not started by Steam",
         kLauncherList,
         {},
         k_ESteamAPIInitResult_NoSteamClient,
         "no SteamAppId",
         "SteamInternal_SteamAPI_Init versions=SteamUtils008,SteamUser019,SteamFriends015 fail: "
         "no SteamAppId"},
        {"refused by its switch",
         kLauncherList,
         {{"SteamAppId", "480001"}, {"QM_STEAM_INIT_FAIL", "1"}},
         k_ESteamAPIInitResult_FailedGeneric,
         "QM_STEAM_INIT_FAIL",
         "SteamInternal_SteamAPI_Init versions=SteamUtils008,SteamUser019,SteamFriends015 fail: "
         "QM_STEAM_INIT_FAIL"},
        {"a version the client does not have",
         kNewerUser,
         {{"SteamAppId", "480001"}},
         k_ESteamAPIInitResult_VersionMismatch,
         "no interface SteamUser023",
         "SteamInternal_SteamAPI_Init versions=SteamUtils008,SteamUser023 fail: no interface "
         "SteamUser023"},
        {"an interface the client withholds",
         kLauncherList,
         {{"SteamAppId", "480001"}, {"QM_STEAM_NO_FRIENDS", "1"}},
         k_ESteamAPIInitResult_VersionMismatch,
         "no interface SteamFriends015",
         "SteamInternal_SteamAPI_Init versions=SteamUtils008,SteamUser019,SteamFriends015 fail: "
         "no interface SteamFriends015"},
        {"an empty list",
         "",
         {{"SteamAppId", "480001"}},
         k_ESteamAPIInitResult_VersionMismatch,
         "no interface versions",
         "SteamInternal_SteamAPI_Init versions= fail: no interface versions"},
        {"no list",
         nullptr,
         {{"SteamAppId", "480001"}},
         k_ESteamAPIInitResult_VersionMismatch,
         "no interface versions",
         "SteamInternal_SteamAPI_Init versions=(null) fail: no interface versions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSettings();
        qmtest::SetEnvVar("QM_STEAM_TRACE", (m_folder / "trace.txt").c_str());
        for (const auto& [name, value] : c.settings) qmtest::SetEnvVar(name, value);
        std::filesystem::remove(m_folder / "trace.txt");
        SteamErrMsg message;
        std::memset(message, 'x', sizeof message);

        EXPECT_EQ(init(c.list, &message), c.result);

        EXPECT_EQ(std::string(message, strnlen(message, sizeof message)), c.message);
        EXPECT_EQ(pipe() != 0, c.result == k_ESteamAPIInitResult_OK);
        auto lines = TraceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.traceLine);
        // The header's own SteamAPI_Init passes no message buffer.
        shutdown();
        EXPECT_EQ(init(c.list, nullptr), c.result);
        shutdown();
    }
}

// However long the reason, the message fills at most the caller's buffer and ends with a NUL.
TEST_F(SteamLibraryTest, NewerInitEntryMessageStaysInItsBuffer) {
    CSharedLibrary library = Load(kCurrent);
    ASSERT_TRUE(library.IsLoaded());
    auto init = Find<ESteamAPIInitResult (*)(const char*, SteamErrMsg*)>(
        library, "SteamInternal_SteamAPI_Init");
    ASSERT_NE(init, nullptr);
    qmtest::SetEnvVar("SteamAppId", "480001");
    std::string list(3000, 'V');
    list.push_back('\0');  // and the std::string's own NUL ends the list
    struct {
        SteamErrMsg message;
        char guard[64];
    } out;
    std::memset(&out, 'x', sizeof out);

    EXPECT_EQ(init(list.c_str(), &out.message), k_ESteamAPIInitResult_VersionMismatch);

    EXPECT_EQ(strnlen(out.message, sizeof out.message), sizeof out.message - 1);
    EXPECT_TRUE(std::string(out.message).starts_with("no interface VVV"));
    EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(sizeof out.guard, 'x'));
}

}  // namespace
