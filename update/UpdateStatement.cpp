#include "update/UpdateStatement.h"

#include <charconv>
#include <map>
#include <utility>

#include "platform/text/Hex.h"
#include "update/TrustRecord.h"

namespace {

constexpr std::string_view kFirstLine = "QMUPDATE 1";
constexpr std::string_view kSignatureField = "signature=";

// Two digits make one byte, high digit first: "1f" gives 1 * 16 + 15 = 31. Empty text gives an
// empty string rather than nullopt, so the caller has to check the length.
std::optional<std::string> BytesFromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = LowerHexValue(hex[i]), lo = LowerHexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
    // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12a" would pass as 12 without
    // the comparison of `end`. Leading zeros are accepted here.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool IsKnownField(std::string_view name) {
    for (std::string_view known :
         {"product", "platform", "version", "size", "sha256", "key", "signed", "downgrade",
          "rollout", "cohort", "requires", "zst", "patches"})
        if (name == known) return true;
    return false;
}

// The known fields of the body; nullopt when a line is not "name=value" or a known field comes
// twice.
std::optional<std::map<std::string, std::string, std::less<>>> ReadFields(std::string_view body) {
    // std::less<> lets find() take a plain character pointer without building a std::string key.
    std::map<std::string, std::string, std::less<>> fields;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('\n', at);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = body.substr(at, end - at);
        at = end + 1;
        // The first '=' splits the line, so a value may itself contain '=' and may be empty; an
        // empty name is rejected.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        std::string_view name = line.substr(0, eq);
        // A later format's fields may repeat as they like; the ones read here may not, or the
        // signed text could say two things at once.
        if (!IsKnownField(name)) continue;
        // emplace leaves an existing entry alone and reports false, which is how a repeated field
        // shows.
        if (!fields.emplace(std::string(name), std::string(line.substr(eq + 1))).second)
            return std::nullopt;
    }
    return fields;
}

// The downgrade field's versions: canonical, each newer than the release, none twice, a short
// list; nullopt otherwise.
std::optional<std::vector<std::string>> ReadDowngrade(std::string_view text,
                                                      const ReleaseVersion& release) {
    std::vector<std::string> versions;
    std::vector<ReleaseVersion> read;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view entry = text.substr(0, comma);
        std::optional<ReleaseVersion> v = ParseReleaseVersion(entry);
        if (!v || !(release < *v) || read.size() == kMaxDowngradeVersions) return std::nullopt;
        for (const ReleaseVersion& earlier : read)
            if (earlier == *v) return std::nullopt;
        read.push_back(*v);
        versions.emplace_back(entry);
        if (comma == std::string_view::npos) return versions;
        text.remove_prefix(comma + 1);
    }
}

bool IsFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// The requires field's names: each a field name, none twice, a short list; nullopt otherwise.
std::optional<std::vector<std::string>> ReadRequired(std::string_view text) {
    std::vector<std::string> names;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view entry = text.substr(0, comma);
        if (!IsFieldName(entry) || names.size() == kMaxRequiredFields) return std::nullopt;
        for (const std::string& earlier : names)
            if (earlier == entry) return std::nullopt;
        names.emplace_back(entry);
        if (comma == std::string_view::npos) return names;
        text.remove_prefix(comma + 1);
    }
}

// One form's "<name> <size> <sha256>[ <base sha256>]"; nullopt when it is not that, or its name
// is not the one its kind must have.
std::optional<LauncherFormFile> ReadForm(std::string_view text, bool patch) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t space = text.find(' ');
        parts.push_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    if (parts.size() != (patch ? 4u : 3u)) return std::nullopt;
    LauncherFormFile form;
    form.name = parts[0];
    std::optional<std::uint64_t> size = ParseDecimal(parts[1]);
    if (!size || *size == 0 || std::to_string(*size) != parts[1] || !IsLowerHex(parts[2], 64))
        return std::nullopt;
    form.size = *size;
    form.sha256 = parts[2];
    if (patch) {
        if (!IsLowerHex(parts[3], 64)) return std::nullopt;
        form.baseSha256 = parts[3];
    }
    // The name goes into an address: only the one the form's kind gives is taken.
    if (form.name != (patch ? PatchLauncherName(form.baseSha256) : kCompressedLauncherName))
        return std::nullopt;
    return form;
}

std::string FormText(const LauncherFormFile& form) {
    std::string text = form.name + " " + std::to_string(form.size) + " " + form.sha256;
    if (!form.baseSha256.empty()) text += " " + form.baseSha256;
    return text;
}

// The patches field: each a patch, none from the same base twice nor from the release itself, a
// short list; nullopt otherwise.
std::optional<std::vector<LauncherFormFile>> ReadPatches(std::string_view text,
                                                         std::string_view releaseSha256) {
    std::vector<LauncherFormFile> patches;
    while (true) {
        std::size_t comma = text.find(',');
        std::optional<LauncherFormFile> form = ReadForm(text.substr(0, comma), true);
        if (!form || form->baseSha256 == releaseSha256 || patches.size() == kMaxPatchForms)
            return std::nullopt;
        for (const LauncherFormFile& earlier : patches)
            if (earlier.baseSha256 == form->baseSha256) return std::nullopt;
        patches.push_back(std::move(*form));
        if (comma == std::string_view::npos) return patches;
        text.remove_prefix(comma + 1);
    }
}

std::string Joined(const std::vector<std::string>& versions) {
    std::string all;
    for (const std::string& v : versions) all += (all.empty() ? "" : ",") + v;
    return all;
}

}  // namespace

std::string PatchLauncherName(std::string_view baseSha256) {
    return "QMSteamLauncher.exe.from-" + std::string(baseSha256.substr(0, 16)) + ".zst";
}

std::string StatementBody(const UpdateStatement& s) {
    std::string body(kFirstLine);
    body += "\nproduct=" + s.product + "\nplatform=" + s.platform + "\nversion=" + s.version +
            "\nsize=" + std::to_string(s.size) + "\nsha256=" + s.sha256 + "\nkey=" + s.keyId +
            "\nsigned=" + s.signedAt + "\n";
    if (!s.downgrade.empty()) body += "downgrade=" + Joined(s.downgrade) + "\n";
    if (!s.cohort.empty())
        body += "rollout=" + std::to_string(s.rollout) + "\ncohort=" + s.cohort + "\n";
    if (s.compressed) body += "zst=" + FormText(*s.compressed) + "\n";
    if (!s.patches.empty()) {
        std::vector<std::string> patches;
        for (const LauncherFormFile& patch : s.patches) patches.push_back(FormText(patch));
        body += "patches=" + Joined(patches) + "\n";
    }
    if (!s.required.empty()) body += "requires=" + Joined(s.required) + "\n";
    return body;
}

// The body must end with a line feed, as StatementBody leaves it, or the signature would join the
// last field's line.
std::string StatementFile(const std::string& body, const std::string& signature) {
    return body + std::string(kSignatureField) + ToLowerHex(signature.data(), signature.size()) +
           "\n";
}

StatementRead ReadSignedStatement(std::string_view bytes,
                                  const std::vector<ed25519::PublicKey>& keys,
                                  UpdateStatement* out) {
    if (bytes.size() > kMaxStatementBytes) return StatementRead::kUnreadable;
    if (bytes.substr(0, kFirstLine.size() + 1) != std::string(kFirstLine) + "\n")
        return StatementRead::kUnreadable;
    // The signature line is the last one; what stands before it is exactly what was signed.
    if (bytes.empty() || bytes.back() != '\n') return StatementRead::kUnreadable;
    std::size_t last = bytes.rfind('\n', bytes.size() - 2);
    if (last == std::string_view::npos) return StatementRead::kUnreadable;
    std::string_view body = bytes.substr(0, last + 1);
    std::string_view signatureLine = bytes.substr(last + 1, bytes.size() - last - 2);
    if (signatureLine.substr(0, kSignatureField.size()) != kSignatureField)
        return StatementRead::kUnreadable;
    std::optional<std::string> signature =
        BytesFromHex(signatureLine.substr(kSignatureField.size()));
    if (!signature || signature->size() != ed25519::kSignatureBytes)
        return StatementRead::kUnreadable;

    auto fields = ReadFields(body.substr(kFirstLine.size() + 1));
    if (!fields) return StatementRead::kUnreadable;
    auto field = [&](const char* name) -> const std::string* {
        auto it = fields->find(name);
        return it == fields->end() ? nullptr : &it->second;
    };
    UpdateStatement s;
    for (auto [name, target] : {std::pair{"product", &s.product},
                                {"platform", &s.platform},
                                {"version", &s.version},
                                {"sha256", &s.sha256},
                                {"key", &s.keyId},
                                {"signed", &s.signedAt}}) {
        const std::string* value = field(name);
        if (!value) return StatementRead::kUnreadable;
        *target = *value;
    }
    const std::string* size = field("size");
    std::optional<std::uint64_t> sizeValue = size ? ParseDecimal(*size) : std::nullopt;
    if (!sizeValue || std::to_string(*sizeValue) != *size || !IsLowerHex(s.sha256, 64) ||
        !IsLowerHex(s.keyId, 16))
        return StatementRead::kUnreadable;
    std::optional<ReleaseVersion> release = ParseReleaseVersion(s.version);
    if (!release) return StatementRead::kUnreadable;
    s.size = *sizeValue;
    if (const std::string* downgrade = field("downgrade")) {
        std::optional<std::vector<std::string>> versions = ReadDowngrade(*downgrade, *release);
        if (!versions) return StatementRead::kUnreadable;
        s.downgrade = std::move(*versions);
    }
    // A fraction without its draw, or a draw without a fraction, says nothing a launcher can act
    // on.
    const std::string* rollout = field("rollout");
    const std::string* cohort = field("cohort");
    if ((rollout == nullptr) != (cohort == nullptr)) return StatementRead::kUnreadable;
    if (rollout) {
        std::optional<std::uint64_t> points = ParseDecimal(*rollout);
        if (!points || std::to_string(*points) != *rollout || *points > kFullRollout ||
            !IsLowerHex(*cohort, 16))
            return StatementRead::kUnreadable;
        s.rollout = static_cast<unsigned>(*points);
        s.cohort = *cohort;
    }
    if (const std::string* compressed = field("zst")) {
        s.compressed = ReadForm(*compressed, false);
        if (!s.compressed) return StatementRead::kUnreadable;
    }
    if (const std::string* patches = field("patches")) {
        std::optional<std::vector<LauncherFormFile>> read = ReadPatches(*patches, s.sha256);
        if (!read) return StatementRead::kUnreadable;
        s.patches = std::move(*read);
    }
    if (const std::string* required = field("requires")) {
        std::optional<std::vector<std::string>> names = ReadRequired(*required);
        if (!names) return StatementRead::kUnreadable;
        // A field this reader knows is read above; the signer who requires it and left it out
        // made a statement that contradicts itself.
        for (const std::string& name : *names)
            if (IsKnownField(name) && !field(name.c_str())) return StatementRead::kUnreadable;
        s.required = std::move(*names);
    }

    for (const ed25519::PublicKey& key : keys) {
        if (KeyId(key) != s.keyId) continue;
        if (!ed25519::Verify(key, *signature, body.data(), body.size()))
            return StatementRead::kBadSignature;
        if (out) *out = s;
        return StatementRead::kGenuine;
    }
    return StatementRead::kUnknownKey;
}

StatementJudgement JudgeStatement(const UpdateStatement& s, std::string_view ownPlatform,
                                  std::string_view ownVersion, std::string_view descriptorVersion,
                                  std::string_view descriptorSize) {
    using V = StatementVerdict;
    // What the statement says may hinge on a field this launcher cannot read: acting on the rest
    // could take a release meant for a few as if it were for everyone.
    for (const std::string& name : s.required)
        if (!IsKnownField(name))
            return {V::kIgnore, "the signed statement requires the field \"" + name +
                                    "\", which this launcher does not understand: no update"};
    if (s.product != kStatementProduct)
        return {V::kRefuse, "the update statement is for another product (" + s.product + ")"};
    if (s.platform != ownPlatform)
        return {V::kRefuse, "the update statement is for another platform (" + s.platform + ")"};
    std::optional<ReleaseVersion> offered = ParseReleaseVersion(s.version);
    if (!offered) return {V::kRefuse, "the update statement's version is unreadable"};
    // A stale mirror or a lying descriptor: no reason to fail the start, none to update. The
    // descriptor's line is named only once it reads as a version, which keeps the log line short.
    std::optional<ReleaseVersion> described = ParseReleaseVersion(descriptorVersion);
    if (!described)
        return {V::kIgnore,
                "the update descriptor names no readable version but the signed statement " +
                    s.version + ": no update"};
    if (!(*described == *offered))
        return {V::kIgnore, "the update descriptor names version " +
                                std::string(descriptorVersion) + " but the signed statement " +
                                s.version + ": no update"};
    if (descriptorSize != std::to_string(s.size))
        return {V::kRefuse, "the update descriptor's size is not the signed statement's"};
    std::optional<ReleaseVersion> own = ParseReleaseVersion(ownVersion);
    if (own && *offered == *own)
        return {V::kIgnore, "the signed statement offers the running version: no update"};
    if (own && *own < *offered) return {V::kInstall, std::string()};
    if (s.downgrade.empty()) {
        // A launcher whose own version cannot be read takes the publisher's word for what is
        // newer.
        if (!own) return {V::kInstall, std::string()};
        return {V::kIgnore, "the signed statement offers version " + s.version +
                                ", older than the running one, without the publisher's "
                                "downgrade: no update"};
    }
    for (const std::string& replaced : s.downgrade)
        if (own && ParseReleaseVersion(replaced) == own) return {V::kInstall, std::string()};
    return {V::kIgnore, "the signed statement rolls back to version " + s.version + " from " +
                            Joined(s.downgrade) + " only, not from the running version: no update"};
}
