#include "update/Rollout.h"

#include <cstdint>

#include "platform/crypto/Random.h"
#include "platform/crypto/Sha256.h"
#include "platform/file/File.h"
#include "platform/text/Hex.h"
#include "update/LauncherSwap.h"
#include "util/FileUtil.h"

namespace {

// The id in a file's bytes: its digits, and at most a line end after them (a hand-made file).
std::optional<std::string> IdIn(std::string_view bytes) {
    if (bytes.size() == 2 * kInstallIdBytes + 1 && bytes.back() == '\n') bytes.remove_suffix(1);
    if (!IsLowerHex(bytes, 2 * kInstallIdBytes)) return std::nullopt;
    return std::string(bytes);
}

// Only the name itself, a plain file of one name: a link planted there leads elsewhere, and an
// id read through it would be the planter's choice.
std::optional<std::string> ReadId(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::modeNoLink | CFile::shareDenyWrite))
        return std::nullopt;
    char bytes[2 * kInstallIdBytes + 2];
    UINT got = 0;
    if (CatchFileException([&] { got = file.Read(bytes, sizeof bytes); })) return std::nullopt;
    return IdIn(std::string_view(bytes, got));
}

bool MakeId(const CString& path, const RandomSource& random) {
    unsigned char raw[kInstallIdBytes];
    if (!random(raw, sizeof raw)) return false;
    const std::string id = ToLowerHex(raw, sizeof raw);
    // Whatever the name held is no id: it loses the name only (a link's target keeps its bytes),
    // and the id is written to a file made new, never through an existing name.
    DeleteFileWithRetry(path);
    CFile file;
    if (!file.Open(path, CFile::modeCreateNew | CFile::modeWrite | CFile::shareDenyWrite))
        return false;
    // Flushed before it counts: a file cut short reads as no id and is made again.
    return !CatchFileException([&] {
        file.Write(id.data(), static_cast<UINT>(id.size()));
        file.Flush();
        file.Close();
    });
}

}  // namespace

std::optional<unsigned> RolloutBucket(std::string_view cohort, std::string_view installId) {
    if (!IsLowerHex(cohort, 16) || !IsLowerHex(installId, 2 * kInstallIdBytes)) return std::nullopt;
    sha256::Hasher hasher;
    hasher.Add(cohort.data(), cohort.size());
    hasher.Add(installId.data(), installId.size());
    std::optional<sha256::Digest> digest = hasher.Finish();
    if (!digest) return std::nullopt;
    std::uint64_t first = 0;
    for (int i = 0; i < 8; ++i) first = (first << 8) | (*digest)[i];
    return static_cast<unsigned>(first % kFullRollout);
}

std::string RolloutPercent(unsigned basisPoints) {
    std::string text = std::to_string(basisPoints / 100);
    if (unsigned rest = basisPoints % 100; rest != 0) {
        text += '.';
        text += static_cast<char>('0' + rest / 10);
        if (rest % 10 != 0) text += static_cast<char>('0' + rest % 10);
    }
    return text + "%";
}

std::optional<std::string> LoadInstallId(const RandomSource& random) {
    const CString path = InstallPath(kInstallIdName);
    if (std::optional<std::string> id = ReadId(path)) return id;
    if (MakeId(path, random)) return ReadId(path);
    // Another launcher of this install may have made it a moment ago.
    return ReadId(path);
}

std::optional<std::string> LoadInstallId() {
    return LoadInstallId(crypto::RandomBytes);
}

StatementJudgement JudgeRollout(const UpdateStatement& s, std::string_view ownVersion,
                                const std::function<std::optional<std::string>()>& installId) {
    using V = StatementVerdict;
    if (s.rollout >= kFullRollout) return {V::kInstall, std::string()};
    std::optional<ReleaseVersion> own = ParseReleaseVersion(ownVersion);
    for (const std::string& replaced : s.downgrade)
        if (own && ParseReleaseVersion(replaced) == own) return {V::kInstall, std::string()};
    const std::string share = RolloutPercent(s.rollout);
    if (s.rollout == 0)
        return {V::kIgnore, "the rollout of version " + s.version + " is halted (" + share +
                                " of installs): no update"};
    std::optional<std::string> id = installId();
    if (!id)
        return {V::kIgnore, "version " + s.version + " goes to " + share +
                                " of installs, and this install has no id to draw with: no update"};
    std::optional<unsigned> bucket = RolloutBucket(s.cohort, *id);
    if (bucket && *bucket < s.rollout) return {V::kInstall, std::string()};
    return {V::kIgnore, "version " + s.version + " goes to " + share +
                            " of installs so far, and this install is not among them: no update"};
}
