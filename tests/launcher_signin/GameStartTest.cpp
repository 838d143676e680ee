// The game start: the real stand-in QMLauncher.exe, copied into the game folder beside a launcher
// executable that lives in the test's temporary folder, records how it was started.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "SigninTestSupport.h"
#include "platform/process/ShellExecute.h"

namespace signin {
namespace {

// Runs the launcher window's two start routes, by key and by account, and compares what the
// started process recorded with what was passed in. The fixture puts the stub launcher in place, a
// test makes one call on m_dlg, and ExpectStarted waits for the record before it checks arguments,
// folder, log, boxes and window state. Parameterised suites push awkward text through that same
// path. The last two tests call the argument helpers directly and need no window.
std::vector<std::string> Utf8List(const std::vector<std::wstring>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(ToUtf8(v));
    return out;
}

std::vector<std::wstring> WideList(const std::vector<CString>& values) {
    return {values.begin(), values.end()};
}

class GameStartTest : public LauncherHarness {
  protected:
    // The game launcher ran in the game folder with exactly these arguments, and the window
    // ended after it was started.
    void ExpectStarted(const std::vector<std::wstring>& args) {
        // A fatal assertion leaves this helper but not the test that called it. Callers therefore
        // make this their last step, so nothing goes on to use an unfilled record.
        qmtools::GameRecord record;
        ASSERT_TRUE(WaitForGameRecord(record));
        // Both sides are resolved first, so a temporary folder reached through a link or a
        // relative part still compares equal.
        EXPECT_EQ(std::filesystem::weakly_canonical(record.cwd),
                  std::filesystem::weakly_canonical(GameFolder()));
        // The whole list is compared, so an argument that is split, missing, added or out of order
        // fails here.
        EXPECT_EQ(record.args, Utf8List(args));
        // The game reads its own path: the system's form, with the system's separator only.
        EXPECT_EQ(record.program, (GameFolder() / "QMLauncher.exe").string());
#ifdef _WIN32
        EXPECT_EQ(record.program.find('/'), std::string::npos) << record.program;
#endif
        // Exact equality also fixes the order: the start is logged before the window closes, and
        // no failure line may appear.
        EXPECT_EQ(Log(), (std::vector<std::string>{"execute game launcher start", "CloseDialog"}));
        EXPECT_TRUE(Boxes().empty());
        EXPECT_TRUE(WindowEnded());
    }

    // Runs before each test of the derived suites too. A test about a missing launcher has to
    // remove the file again.
    void SetUp() override {
        InstallGameLauncher();
    }
};

// --- Key route --------------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    std::wstring key;
};

// GoogleTest finds this overload by argument type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyRoute : public GameStartTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyRoute, KeyArrivesAsExactlyOneArgument) {
    const std::wstring& key = GetParam().key;
    m_dlg->ExecuteGameLauncher(key.c_str());
    // For the key "x /steam /id:admin" the list must have two entries, the second being
    // "/SteamKey:x /steam /id:admin". Splitting at blanks would give four, and the key could then
    // add switches of its own.
    ExpectStarted({L"/steam", L"/SteamKey:" + key});
}

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation. The Backslashes key ends in a backslash on purpose: put between quotes without
// care, it would escape the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyRoute,
    ::testing::Values(
        KeyCase{"Plain", L"KEY-0a1b2c3d4e5f6071"},
        KeyCase{"Hex", L"0a1b2c3d4e5f60718293a4b5c6d7e8f9"},
        KeyCase{"Blanks", L"two words and\ttab"}, KeyCase{"OnlySpaces", L"   "},
        KeyCase{"DoubleQuotes", L"\"quoted\" \"half"}, KeyCase{"SingleQuotes", L"'single' 'half"},
        KeyCase{"Backslashes", L"a\\\"b\\\\ c\\"}, KeyCase{"Slashes", L"a/b//c/"},
        KeyCase{"PassSwitch", L"/pass:x"}, KeyCase{"SteamSwitchWithBlank", L"x /steam /id:admin"},
        KeyCase{"LeadingDash", L"-steam"}, KeyCase{"FormatDirectives", L"%s %d %n %%"},
        KeyCase{"NonAscii", L"J\u00fcrgen-\u041a\u043b\u044e\u0447-\u9375"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameStartTest, KeyIsCutAtEmbeddedNul) {
    // The array goes on after the NUL, but it is passed as a pointer, so the text ends at "KEY-1".
    const wchar_t key[] = L"KEY-1\0hidden";
    m_dlg->ExecuteGameLauncher(key);
    ExpectStarted({L"/steam", L"/SteamKey:KEY-1"});
}

struct MissingKeyCase {
    const char* name;
    // A pointer rather than a std::wstring, because the null case could not be expressed
    // otherwise.
    const wchar_t* key;
};

void PrintTo(const MissingKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class MissingKey : public GameStartTest, public ::testing::WithParamInterface<MissingKeyCase> {};

TEST_P(MissingKey, TellsUserAndEndsWindowWithoutStarting) {
    m_dlg->ExecuteGameLauncher(GetParam().key);
    EXPECT_EQ(Log(), (std::vector<std::string>{"execute game launcher start",
                                               "execute game launcher fail", "CloseDialog"}));
    auto boxes = Boxes();
    // Fatal, because the next lines index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::wstring(boxes[0].text), kAuthResultFailText);
    // The type also carries button and other flags; the mask leaves the icon bits alone for the
    // comparison.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(WindowEnded());
    // SetUp has installed the launcher, so a start was possible and its absence is down to the
    // missing key.
    EXPECT_FALSE(GameLauncherStarted());
}

INSTANTIATE_TEST_SUITE_P(Keys, MissingKey,
                         ::testing::Values(MissingKeyCase{"Empty", L""},
                                           MissingKeyCase{"Null", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Account route ----------------------------------------------------------------------------

struct AccountCase {
    const char* name;
    std::wstring userName;
    std::wstring otp;
};

void PrintTo(const AccountCase& c, std::ostream* os) {
    *os << c.name;
}

class AccountRoute : public GameStartTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(AccountRoute, NameAndPasswordArriveAsOneArgumentEach) {
    const AccountCase& c = GetParam();
    m_dlg->ExecuteGameLauncherWithAccount(c.userName, c.otp);
    // Here "/steam" comes last, while the key route puts it first. In the Hostile case
    // "/pass:evil" is part of the name and must stay inside the "/id:" argument.
    ExpectStarted({L"/id:" + c.userName, L"/pass:" + c.otp, L"/steam"});
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountRoute,
    ::testing::Values(AccountCase{"Plain", L"quillplayer", L"OTP-0a1b2c3d4e5f6071"},
                      AccountCase{"Hostile", L"player \"one\" /pass:evil \\ two",
                                  L"p w/\"d\" /steam /id:admin"},
                      AccountCase{"OnlySpaces", L"  ", L" "},
                      AccountCase{"LeadingDashAndQuotes", L"-id:'x'", L"\\\"\\"},
                      AccountCase{"FormatDirectives", L"%s", L"%s%d"},
                      AccountCase{"NonAscii", L"J\u00fcrgen", L"\u5bc6\u7801"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Either route without the game launcher ---------------------------------------------------

TEST_F(GameStartTest, MissingGameLauncherLeavesWindowOpenAndSilent) {
    std::filesystem::remove(GameFolder() / "QMLauncher.exe");
    m_dlg->ExecuteGameLauncher(L"KEY-1");
    m_dlg->ExecuteGameLauncherWithAccount(L"user", L"otp");
    // The start line is written before the launch is known to work. Unlike a missing key, a
    // missing launcher adds no failure line and does not close the window, so the second route can
    // be tried on the same window.
    EXPECT_EQ(Log(), (std::vector<std::string>{"execute game launcher start",
                                               "execute game launcher start"}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(WindowEnded());
}

// --- Credentials stay out of the log and the debugger output ---------------------------------

TEST_F(GameStartTest, CredentialsAreNeverWrittenOut) {
    const std::wstring key = L"SECRET-KEY-7731";
    const std::wstring user = L"secret-user-4410";
    const std::wstring otp = L"SECRET-OTP-9920";
    m_dlg->ExecuteGameLauncher(key.c_str());
    qmtools::GameRecord record;
    ASSERT_TRUE(WaitForGameRecord(record));
    // Without this removal the second wait could be met by the first start's record, and the
    // account route might not have run when the output is searched.
    std::filesystem::remove(Dir() / "game-record.txt");
    m_dlg->ExecuteGameLauncherWithAccount(user, otp);
    ASSERT_TRUE(WaitForGameRecord(record));

    // Both routes have run by now, so each of the two texts is searched for all three secrets.
    for (const std::string& text : {RawLog(), DebugOutput()}) {
        for (const std::wstring& secret : {key, user, otp}) {
            EXPECT_EQ(text.find(ToUtf8(secret)), std::string::npos) << text;
        }
    }
}

// --- The argument helpers ---------------------------------------------------------------------

struct FormatCase {
    const wchar_t* format;
    std::vector<CString> values;
    std::vector<std::wstring> expected;
};

// The template is split at blanks and the values go into the pieces afterwards, in order:
// "/a:%s%s" with 1 and 2 gives "/a:12". An empty value keeps its piece, as "/SteamKey:" shows,
// while repeated blanks in the template yield no empty pieces.
TEST(FormatArguments, FillsEachPieceAndNeverSplitsAValue) {
    const FormatCase cases[] = {
        {L"/steam /SteamKey:%s", {L"k"}, {L"/steam", L"/SteamKey:k"}},
        {L"/id:%s /pass:%s /steam", {L"u", L"p"}, {L"/id:u", L"/pass:p", L"/steam"}},
        {L"/steam /SteamKey:%s", {L"a b \"c\""}, {L"/steam", L"/SteamKey:a b \"c\""}},
        {L"/steam /SteamKey:%s", {L""}, {L"/steam", L"/SteamKey:"}},
        // A value is inserted as it is, never read as a format itself.
        {L"/id:%s /pass:%s /steam", {L"%s", L"x"}, {L"/id:%s", L"/pass:x", L"/steam"}},
        {L"/a:%s%s", {L"1", L"2"}, {L"/a:12"}},
        {L" a  b ", {}, {L"a", L"b"}},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(WideList(FormatArguments(c.format, c.values)), c.expected) << c.format;
    }
}

// Before a quote, each pair of backslashes gives one backslash, and an odd one left over makes the
// quote literal: three and a quote give one backslash and a quote. After two, the quote opens a
// quoted part, so the blank in "b c" is kept. An empty line gives no arguments, but a bare pair of
// quotes gives one empty argument. The first word follows the same rules as the rest.
TEST(CommandLineToArgv, SplitsByWindowsRules) {
    const std::pair<const wchar_t*, std::vector<std::wstring>> cases[] = {
        {L"", {}},
        {L" \t ", {}},
        {L"a b\tc", {L"a", L"b", L"c"}},
        {L"  lead trail  ", {L"lead", L"trail"}},
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"x\"y z\"w", {L"xy zw"}},
        {L"\"\"", {L""}},
        {L"a \"\" b", {L"a", L"", L"b"}},
        {L"\"a\"\"b\"", {L"a\"b"}},
        {L"\"open to the end", {L"open to the end"}},
        // Backslashes are literal unless they come before a double quote.
        {L"a\\b\\\\c d\\", {L"a\\b\\\\c", L"d\\"}},
        {L"a\\\"b", {L"a\"b"}},
        {L"a\\\\\"b c\"", {L"a\\b c"}},
        {L"a\\\\\\\"b", {L"a\\\"b"}},
        {L"-fooQMSteamLauncher.exe", {L"-fooQMSteamLauncher.exe"}},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(WideList(CommandLineToArgv(line)), expected) << line;
    }
}

}  // namespace
}  // namespace signin
