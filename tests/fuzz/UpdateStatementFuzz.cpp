// The signed update statement as the launcher reads it from the patch server, then judges it. An
// input whose first byte is even is the statement file as it is; one whose first byte is odd is a
// body the target signs with its own key, so the search also runs past the signature check, where
// the fields are read. A genuine statement must hold the fields the format promises, write back
// through StatementBody as the body that was signed, and read again once signed so.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TestKey.h"
#include "update/TrustRecord.h"
#include "update/UpdateStatement.h"

namespace {

// Its seed is tests/fuzz/make-seeds.py's, so the seeds' signatures hold.
const fuzz::TestKey& Key() {
    static const fuzz::TestKey key(0x71);
    return key;
}

// The test key second, behind a key of no one's (RFC 8032's first vector), so the search for the
// named key goes past one that is not it.
const std::vector<ed25519::PublicKey>& Keys() {
    static const std::vector<ed25519::PublicKey> keys = {
        *ed25519::PublicKeyFromHex(
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"),
        Key().PublicKey()};
    return keys;
}

std::string Signed(const std::string& body) {
    return StatementFile(body, Key().Sign(body.data(), body.size()));
}

bool IsLowerHex(std::string_view text, size_t digits) {
    return text.size() == digits && text.find_first_not_of("0123456789abcdef") == text.npos;
}

bool IsKnown(std::string_view name) {
    for (std::string_view known :
         {"product", "platform", "version", "size", "sha256", "key", "signed", "downgrade"})
        if (name == known) return true;
    return false;
}

// The lines after the first; `unknown` says whether a name the reader skips is among them.
std::vector<std::string_view> FieldLines(std::string_view body, bool* unknown) {
    std::vector<std::string_view> lines;
    *unknown = false;
    body.remove_prefix(body.find('\n') + 1);
    while (!body.empty()) {
        size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (!IsKnown(line.substr(0, line.find('=')))) *unknown = true;
        lines.push_back(line);
        body.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> Names(std::vector<std::string_view> lines) {
    for (std::string_view& line : lines) line = line.substr(0, line.find('='));
    return lines;
}

std::vector<std::string_view> Sorted(std::vector<std::string_view> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool SameFields(const UpdateStatement& a, const UpdateStatement& b) {
    return a.product == b.product && a.platform == b.platform && a.version == b.version &&
           a.size == b.size && a.sha256 == b.sha256 && a.keyId == b.keyId &&
           a.signedAt == b.signedAt && a.downgrade == b.downgrade;
}

void CheckGenuine(std::string_view bytes, const UpdateStatement& s) {
    FUZZ_CHECK(bytes.size() <= kMaxStatementBytes);
    FUZZ_CHECK(bytes.substr(0, 11) == "QMUPDATE 1\n" && bytes.back() == '\n');
    FUZZ_CHECK(IsLowerHex(s.sha256, 64));
    FUZZ_CHECK(IsLowerHex(s.keyId, 16));
    FUZZ_CHECK(s.keyId == KeyId(Keys()[0]) || s.keyId == KeyId(Keys()[1]));
    FUZZ_CHECK(ParseReleaseVersion(s.version).has_value());
    FUZZ_CHECK(s.version.find_first_not_of("0123456789.") == std::string::npos);
    // A rollback names a short list of versions, each newer than the one it goes back to.
    FUZZ_CHECK(s.downgrade.size() <= kMaxDowngradeVersions);
    for (const std::string& replaced : s.downgrade) {
        std::optional<ReleaseVersion> v = ParseReleaseVersion(replaced);
        FUZZ_CHECK(v && *ParseReleaseVersion(s.version) < *v);
    }

    // The body the publisher's tool would write for these fields holds the signed lines: all of
    // them when the statement carries no field this reader skips, and byte for byte when they
    // also stand in the writer's order.
    const std::string_view body = bytes.substr(0, bytes.rfind('\n', bytes.size() - 2) + 1);
    const std::string written = StatementBody(s);
    bool unknown = false, writtenUnknown = false;
    const std::vector<std::string_view> signedLines = FieldLines(body, &unknown);
    const std::vector<std::string_view> writtenLines = FieldLines(written, &writtenUnknown);
    FUZZ_CHECK(!writtenUnknown);
    if (!unknown) {
        FUZZ_CHECK(Sorted(signedLines) == Sorted(writtenLines));
        if (Names(signedLines) == Names(writtenLines)) FUZZ_CHECK(body == written);
    }

    // Written and signed again, the fields read back as they were. A statement near the size
    // bound may not fit once its skipped fields go, but never grows past it without them.
    if (written.size() + 10 + 128 + 1 <= kMaxStatementBytes) {
        UpdateStatement again;
        FUZZ_CHECK(ReadSignedStatement(Signed(written), Keys(), &again) == StatementRead::kGenuine);
        FUZZ_CHECK(SameFields(s, again));
    }

    // The judgement of any genuine statement, against descriptors that agree and that do not.
    const std::string size = std::to_string(s.size);
    std::vector<std::string_view> ownVersions = {"1.0.0.5", "", "65535.65535.65535.65535"};
    if (!s.downgrade.empty()) ownVersions.push_back(s.downgrade.back());
    for (std::string_view ownVersion : ownVersions)
        for (std::string_view descriptorVersion :
             {std::string_view(s.version), std::string_view("1.0.0.5")})
            for (std::string_view descriptorSize :
                 {std::string_view(size), std::string_view("0")}) {
                StatementJudgement j =
                    JudgeStatement(s, "linux-x64", ownVersion, descriptorVersion, descriptorSize);
                if (j.verdict == StatementVerdict::kInstall) {
                    FUZZ_CHECK(s.product == kStatementProduct && s.platform == "linux-x64");
                    FUZZ_CHECK(descriptorVersion == s.version && descriptorSize == size);
                    FUZZ_CHECK(j.why.empty());
                    // Never back to an older release unless it names this launcher's version.
                    std::optional<ReleaseVersion> own = ParseReleaseVersion(ownVersion);
                    if (!(own && *own < *ParseReleaseVersion(s.version)))
                        FUZZ_CHECK(own ? std::find(s.downgrade.begin(), s.downgrade.end(),
                                                   ownVersion) != s.downgrade.end()
                                       : s.downgrade.empty());
                } else {
                    FUZZ_CHECK(!j.why.empty());
                }
            }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Keys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) bytes = Signed(bytes);

    UpdateStatement s;
    s.product = "untouched";
    const StatementRead read = ReadSignedStatement(bytes, Keys(), &s);
    FUZZ_CHECK(ReadSignedStatement(bytes, Keys(), nullptr) == read);
    if (read != StatementRead::kGenuine) {
        FUZZ_CHECK(s.product == "untouched");
        return 0;
    }
    CheckGenuine(bytes, s);
    return 0;
}
