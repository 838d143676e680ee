// The self-update's small units: the progress bar's position and the check of a downloaded
// launcher against its MD5 descriptor.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "update/SelfUpdateDlg.h"
#include "update/SelfUpdateWorker.h"

namespace signin {
namespace {

// Each row is a received count, an expected total and the position wanted from them. A total of
// zero or below gives 0 whatever has arrived, and a count above the total stops at 100.
TEST(SelfUpdateProgressPosition, ShareOfTotalClampedToPercent) {
    struct Case {
        std::uint32_t received;
        int total;
        int position;
    };
    const Case cases[] = {
        {0, 0, 0},
        {12345, 0, 0},  // no expected size: the bar stays put
        {0, 100, 0},
        {50, 100, 50},
        {1, 3, 33},  // truncated, not rounded
        {2, 3, 66},
        {100, 100, 100},
        {150, 100, 100},
        // Counts far past what int arithmetic on "received * 100" survives.
        {1500000000u, 2000000000, 75},
        {4000000000u, INT_MAX, 100},
        // The count is unsigned: past 2^31 it is still a large number, not a negative one.
        {0x80000000u, INT_MAX, 100},
        {UINT32_MAX, 1, 100},
        {50, -100, 0},
        {0, -1, 0},
    };
    // The rows carry no names, so the message prints both inputs, as in "50 of -100", to tell
    // which one failed.
    for (const Case& c : cases) {
        EXPECT_EQ(SelfUpdateProgressPosition(c.received, c.total), c.position)
            << c.received << " of " << c.total;
    }
}

// MD5 of "abc" (RFC 1321, appendix A.5).
constexpr char kAbcDigest[] = "900150983cd24fb0d6963f7d28e17f72";

// One launcher and descriptor pair as found on disk. The two flags keep a missing file apart from
// an empty one: EmptyDescriptor writes a file of no bytes, MissingDescriptor writes none.
struct VerifyCase {
    const char* name;
    bool writeLauncher;
    bool writeDescriptor;
    // A std::string rather than a char pointer, so that bytes after an embedded zero stay part of
    // the value.
    std::string descriptor;
    bool verified;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VerifyCase.
void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyDownloadedLauncher : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyDownloadedLauncher, ComparesDescriptorWithDigestAndDeletesDescriptor) {
    const VerifyCase& c = GetParam();
    // Comes before the writes and the check, since both use paths relative to the current
    // directory.
    qmtest::TempCwd cwd;
    if (c.writeLauncher) qmtest::WriteFile("QMSteamLauncher.exe", "abc");
    if (c.writeDescriptor) qmtest::WriteFile("QMSteamLauncher.exe.MD5", c.descriptor);
    CSelfUpdateWorker worker;
    worker.m_strLocalLauncherPath = L"./QMSteamLauncher.exe";
    worker.m_strLocalDigestPath = L"./QMSteamLauncher.exe.MD5";

    EXPECT_EQ(worker.VerifyDownloadedLauncher(), c.verified);
    // Holds for every row, matched or not: the descriptor serves one check only.
    EXPECT_FALSE(std::filesystem::exists("QMSteamLauncher.exe.MD5"));
    // A launcher that fails the check is still there afterwards; verifying reports the mismatch
    // and leaves the file alone.
    EXPECT_EQ(std::filesystem::exists("QMSteamLauncher.exe"), c.writeLauncher);
}

// The cast to unsigned char matters because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The match is exact up to the first zero byte, with no trimming or case folding: 31 of the 32
// digits fail, as does one extra blank. Row names become test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, VerifyDownloadedLauncher,
    ::testing::Values(
        VerifyCase{"ExactLowercase", true, true, kAbcDigest, true},
        VerifyCase{"FollowedByZeroByte", true, true,
                   std::string(kAbcDigest) + std::string("\0trailing", 9), true},
        VerifyCase{"UpperCase", true, true, Upper(kAbcDigest), false},
        VerifyCase{"TrailingLineBreak", true, true, std::string(kAbcDigest) + "\n", false},
        VerifyCase{"TrailingCrLf", true, true, std::string(kAbcDigest) + "\r\n", false},
        VerifyCase{"TrailingBlank", true, true, std::string(kAbcDigest) + " ", false},
        VerifyCase{"LeadingBlank", true, true, std::string(" ") + kAbcDigest, false},
        VerifyCase{"Shortened", true, true, std::string(kAbcDigest).substr(0, 31), false},
        VerifyCase{"EmptyDescriptor", true, true, "", false},
        VerifyCase{"OtherDigest", true, true, "d41d8cd98f00b204e9800998ecf8427e", false},
        VerifyCase{"MissingDescriptor", true, false, "", false},
        VerifyCase{"MissingLauncher", false, true, kAbcDigest, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace signin
