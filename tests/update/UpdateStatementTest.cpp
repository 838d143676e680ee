// The signed update statement as the launcher reads and judges it: one table of statements, each
// wrong in one way, through ReadSignedStatement and then JudgeStatement as a linux-x64 launcher of
// version 1.0.0.5 would call it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "update/TrustRecord.h"
#include "update/UpdateStatement.h"

namespace {

// The launcher's side of the comparison. The offered version is one higher in the last part, so an
// unaltered statement is an update, and the size is kept as text because the descriptor's size is
// handed over as text too.
constexpr char kOwnPlatform[] = "linux-x64";
constexpr char kOwnVersion[] = "1.0.0.5";
constexpr char kOffered[] = "1.0.0.6";
constexpr char kSize[] = "1234567";
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The three pairs are made on the first call and kept until the process ends, so the references
// handed out stay valid and repeated calls agree on who signed. The keys differ from run to run,
// which is why the tables compute signatures and key ids instead of spelling them out. A failed
// generation throws through value(), and an index outside 0 to 2 throws through at().
const ed25519::KeyPair& Pair(int which) {
    static const std::vector<ed25519::KeyPair> pairs = [] {
        std::vector<ed25519::KeyPair> made;
        for (int i = 0; i < 3; ++i) made.push_back(ed25519::GenerateKeyPair().value());
        return made;
    }();
    return pairs.at(which);
}
// The launcher trusts the first two; the third is a stranger's.
const ed25519::KeyPair& First() {
    return Pair(0);
}
const ed25519::KeyPair& Second() {
    return Pair(1);
}
const ed25519::KeyPair& Stranger() {
    return Pair(2);
}
// The stranger's key is left out on purpose: a statement naming it must end as kUnknownKey, while
// one that names a listed key but was signed by another must end as kBadSignature.
std::vector<ed25519::PublicKey> Trusted() {
    return {First().publicKey, Second().publicKey};
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The signer given here decides just the id in the key field; nothing is signed yet. For a genuine
// file the same pair has to be passed to SignedFile as well. Genuine(Second()) signed by default
// with the first key would name one key and carry the signature of the other. The order of the
// fields matters too, because later tests compare Body of them with what StatementBody writes.
Fields Genuine(const ed25519::KeyPair& signer = First()) {
    return {{"product", kStatementProduct},
            {"platform", kOwnPlatform},
            {"version", kOffered},
            {"size", kSize},
            {"sha256", kDigest},
            {"key", KeyId(signer.publicKey)},
            {"signed", "2026-12-19T16:00:00Z"}};
}

// The fields with one value replaced, or the field appended when it is not there.
Fields With(Fields fields, const std::string& name, const std::string& value) {
    // The list was taken by value, so the caller's fields stay as they were. The search stops at
    // the first match, which keeps the field's place: a new version stays third, while "channel",
    // which Genuine lacks, becomes the eighth field.
    for (auto& [n, v] : fields)
        if (n == name) {
            v = value;
            return fields;
        }
    fields.emplace_back(name, value);
    return fields;
}

// Unlike With, this doesn't look for the name first, so it is the way to build a statement that
// gives a field twice.
Fields Appended(Fields fields, const std::string& name, const std::string& value) {
    fields.emplace_back(name, value);
    return fields;
}

// Drops the field wherever it occurs, and returns the list unchanged if the name isn't there.
Fields Without(Fields fields, const std::string& name) {
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
    return fields;
}

// Nothing is checked or escaped, so malformed values reach the reader as written. The last field
// ends in a newline like the others. The default first line takes 10 characters and its newline
// one more, hence the substr(11) in the tables that cuts it off.
std::string Body(const Fields& fields, const std::string& firstLine = "QMUPDATE 1") {
    std::string body = firstLine + "\n";
    for (const auto& [name, value] : fields) body += name + "=" + value + "\n";
    return body;
}

// Signs the exact bytes of the body, newlines included. A failure to sign throws through value()
// instead of yielding a file that would be refused for the wrong reason.
std::string SignatureOf(const std::string& body, const ed25519::KeyPair& signer) {
    return ed25519::Sign(signer.privateKeyPem, body.data(), body.size()).value();
}

// The signature is made over whatever body is given, even a malformed one. A row with a bad field
// therefore still carries a matching signature, and its refusal must come from the field.
std::string SignedFile(const std::string& body, const ed25519::KeyPair& signer = First()) {
    return StatementFile(body, SignatureOf(body, signer));
}

// Takes the fields with the usual first line. Rows that need another first line or stray lines
// build the text themselves and call the overload above.
std::string SignedFile(const Fields& fields, const ed25519::KeyPair& signer = First()) {
    return SignedFile(Body(fields), signer);
}

// Changes the first match and returns the text as it was if there is none. A row built with this
// depends on `from` really occurring in the file, or it would hand over the unaltered statement.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The search resumes behind the inserted text. Turning "\n" into "\r\n" puts the sought character
// back in, so a newline found at 10 becomes two characters and the search goes on at 12; resuming
// at 10 would find the same newline for ever.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A genuine statement padded with an unknown field to exactly `total` bytes.
std::string SignedFileOfSize(std::size_t total) {
    // The unpadded file already holds "note=" and its newline, so the missing bytes are exactly
    // the number of x's: with 500 bytes unpadded, a total of 4096 takes 3596 of them. This works
    // because an Ed25519 signature has a fixed length, whatever the body. The total must not be
    // less than the unpadded size, or the unsigned subtraction wraps.
    const std::string unpadded = SignedFile(With(Genuine(), "note", ""));
    return SignedFile(With(Genuine(), "note", std::string(total - unpadded.size(), 'x')));
}

// Turns the result into words so that a failed EXPECT_STREQ prints names and not numbers. The
// switch has no default, which lets a compiler warn when a new enumerator isn't handled; the last
// return serves a value outside the enumeration.
const char* Name(StatementRead r) {
    switch (r) {
        case StatementRead::kGenuine:
            return "genuine";
        case StatementRead::kUnreadable:
            return "unreadable";
        case StatementRead::kUnknownKey:
            return "unknown key";
        case StatementRead::kBadSignature:
            return "bad signature";
    }
    return "?";
}

// The overload for verdicts, chosen by the argument's type, with the same fallback.
const char* Name(StatementVerdict v) {
    switch (v) {
        case StatementVerdict::kInstall:
            return "install";
        case StatementVerdict::kIgnore:
            return "ignore";
        case StatementVerdict::kRefuse:
            return "refuse";
    }
    return "?";
}

// One row of the main table. A row that isn't expected to be genuine stops at `read`, since its
// verdict is not looked at.
struct Case {
    const char* name;
    std::string bytes;
    StatementRead read;
    // For a genuine statement: what the launcher makes of it against its own descriptor.
    StatementVerdict verdict = StatementVerdict::kInstall;
    // By default the descriptor agrees with the statement that Genuine builds. A row that changes
    // the statement's version has to repeat it here, or the disagreement with the descriptor would
    // decide the verdict instead of the point being tested.
    std::string descriptorVersion = kOffered;
    std::string descriptorSize = kSize;
};

// A function and not a constant table, because the rows contain signatures by keys that are
// generated while the test runs.
std::vector<Case> Cases() {
    using R = StatementRead;
    using V = StatementVerdict;
    const std::string genuine = SignedFile(Genuine());
    const std::string body = Body(Genuine());
    std::string flippedSignature = SignatureOf(body, First());
    // One bit of one byte changes and the length stays 64. The signature line is still well
    // formed, so the refusal has to come from verifying it: kBadSignature, not kUnreadable.
    flippedSignature[5] ^= 0x10;
    // Signed with the extra field in place. One row expects it to be read past, and another
    // changes its value afterwards to show that a field the launcher doesn't know is covered by
    // the signature all the same.
    const std::string extra = SignedFile(With(Genuine(), "channel", "beta"));
    // Rows that alter a finished file leave the old signature on it; rows that alter the fields
    // first sign the result. That decides what can be expected: a changed version in a finished
    // file is kBadSignature, while a malformed one signed afresh is kUnreadable. The offset
    // body.size() + 10 skips the body and the ten characters of "signature=", leaving the hex
    // digits and the newline.
    return {
        {"genuine", genuine, R::kGenuine, V::kInstall},
        {"signed by the second trusted key", SignedFile(Genuine(Second()), Second()), R::kGenuine,
         V::kInstall},
        {"newer in the last part, by number not by text",
         SignedFile(With(Genuine(), "version", "1.0.0.10")), R::kGenuine, V::kInstall, "1.0.0.10"},
        {"newer in the first part", SignedFile(With(Genuine(), "version", "2.0.0.0")), R::kGenuine,
         V::kInstall, "2.0.0.0"},

        // Genuine, but not for this launcher or not now.
        {"another product", SignedFile(With(Genuine(), "product", "QMOtherLauncher")), R::kGenuine,
         V::kRefuse},
        {"product differs only in case", SignedFile(With(Genuine(), "product", "qmsteamlauncher")),
         R::kGenuine, V::kRefuse},
        {"another platform", SignedFile(With(Genuine(), "platform", "windows-x64")), R::kGenuine,
         V::kRefuse},
        {"descriptor names another version", genuine, R::kGenuine, V::kIgnore, "1.0.0.7"},
        {"descriptor's version written otherwise", genuine, R::kGenuine, V::kIgnore, "1.0.0.06"},
        {"descriptor names another size", genuine, R::kGenuine, V::kRefuse, kOffered, "1234568"},
        {"descriptor's size with a leading zero", genuine, R::kGenuine, V::kRefuse, kOffered,
         "01234567"},
        {"older, no downgrade", SignedFile(With(Genuine(), "version", "1.0.0.4")), R::kGenuine,
         V::kIgnore, "1.0.0.4"},
        {"older, a downgrade from the running version",
         SignedFile(With(With(Genuine(), "version", "1.0.0.4"), "downgrade", kOwnVersion)),
         R::kGenuine, V::kInstall, "1.0.0.4"},
        {"older in the first part, no downgrade", SignedFile(With(Genuine(), "version", "0.9.9.9")),
         R::kGenuine, V::kIgnore, "0.9.9.9"},
        {"the running version", SignedFile(With(Genuine(), "version", kOwnVersion)), R::kGenuine,
         V::kIgnore, kOwnVersion},

        // Fields a later publisher may add: read past, still signed.
        {"unknown extra field", extra, R::kGenuine, V::kInstall},
        {"unknown extra field changed after signing", Replaced(extra, "=beta", "=beta2"),
         R::kBadSignature},
        {"unknown field before the known ones",
         SignedFile(Body(Fields{{"channel", "beta"}}) + Body(Genuine()).substr(11)), R::kGenuine,
         V::kInstall},
        {"unknown field given twice",
         SignedFile(Appended(With(Genuine(), "mirror", "a.example"), "mirror", "b.example")),
         R::kGenuine, V::kInstall},
        {"exactly 4 KiB", SignedFileOfSize(kMaxStatementBytes), R::kGenuine, V::kInstall},

        // Signatures and keys.
        {"body bit flipped", Replaced(genuine, "version=1.0.0.6", "version=1.0.0.7"),
         R::kBadSignature},
        {"unread field's bit flipped", Replaced(genuine, "T16:00", "T17:00"), R::kBadSignature},
        {"signature bit flipped", StatementFile(body, flippedSignature), R::kBadSignature},
        {"signed by the stranger, naming the first key", SignedFile(Genuine(), Stranger()),
         R::kBadSignature},
        {"signed by the second key, naming the first", SignedFile(Genuine(), Second()),
         R::kBadSignature},
        {"unknown key", SignedFile(Genuine(Stranger()), Stranger()), R::kUnknownKey},
        {"signature line lost", body, R::kUnreadable},
        {"signature of 63 bytes", StatementFile(body, SignatureOf(body, First()).substr(0, 63)),
         R::kUnreadable},
        {"signature in capitals", body + "SIGNATURE=" + genuine.substr(body.size() + 10),
         R::kUnreadable},
        {"signature hex in capitals",
         [&] {
             // The tail of the file is its signature line with the newline. The loop raises the
             // letters a to f throughout, which also turns the name into "signAturE=". The first
             // ten characters are therefore cut off and the name written again in lower case, so
             // that just the digits differ from a genuine file.
             std::string line = genuine.substr(body.size());
             for (char& c : line)
                 if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
             return body + "signature=" + line.substr(10);
         }(),
         R::kUnreadable},

        // Malformed fields.
        {"size not a number", SignedFile(With(Genuine(), "size", "12a")), R::kUnreadable},
        {"size empty", SignedFile(With(Genuine(), "size", "")), R::kUnreadable},
        {"size negative", SignedFile(With(Genuine(), "size", "-1")), R::kUnreadable},
        {"size with a plus", SignedFile(With(Genuine(), "size", "+5")), R::kUnreadable},
        {"size with a leading zero", SignedFile(With(Genuine(), "size", "01234567")),
         R::kUnreadable},
        {"size with a blank", SignedFile(With(Genuine(), "size", " 1234567")), R::kUnreadable},
        {"size past 64 bits", SignedFile(With(Genuine(), "size", "18446744073709551616")),
         R::kUnreadable},
        {"sha256 in capitals", SignedFile(With(Genuine(), "sha256", std::string(64, 'A'))),
         R::kUnreadable},
        {"sha256 of 63 digits", SignedFile(With(Genuine(), "sha256", kDigest.substr(1))),
         R::kUnreadable},
        {"sha256 of 65 digits", SignedFile(With(Genuine(), "sha256", kDigest + "0")),
         R::kUnreadable},
        {"sha256 not hex", SignedFile(With(Genuine(), "sha256", "g" + kDigest.substr(1))),
         R::kUnreadable},
        {"version of three parts", SignedFile(With(Genuine(), "version", "1.0.6")), R::kUnreadable},
        {"version with a leading zero", SignedFile(With(Genuine(), "version", "1.0.0.06")),
         R::kUnreadable},
        {"key id of 15 digits",
         SignedFile(With(Genuine(), "key", KeyId(First().publicKey).substr(1))), R::kUnreadable},
        {"no sha256", SignedFile(Without(Genuine(), "sha256")), R::kUnreadable},
        {"no signing time", SignedFile(Without(Genuine(), "signed")), R::kUnreadable},
        {"product given twice, the same",
         SignedFile(Appended(Genuine(), "product", kStatementProduct)), R::kUnreadable},
        {"version given twice", SignedFile(Appended(Genuine(), "version", "9.0.0.0")),
         R::kUnreadable},
        {"a line without =", SignedFile(Body(Genuine()) + "channel\n"), R::kUnreadable},
        {"a line with no name", SignedFile(Body(Genuine()) + "=beta\n"), R::kUnreadable},
        {"an empty line", SignedFile(Body(Genuine()) + "\n"), R::kUnreadable},

        // The file as a whole.
        {"CR LF line ends", ReplacedAll(genuine, "\n", "\r\n"), R::kUnreadable},
        {"CR LF on the signature line only", genuine.substr(0, genuine.size() - 1) + "\r\n",
         R::kUnreadable},
        {"CR LF on the field lines, signed so",
         SignedFile("QMUPDATE 1\n" + ReplacedAll(body.substr(11), "\n", "\r\n")), R::kUnreadable},
        {"format version 2", SignedFile(Body(Genuine(), "QMUPDATE 2")), R::kUnreadable},
        {"format version 10", SignedFile(Body(Genuine(), "QMUPDATE 10")), R::kUnreadable},
        {"over 4 KiB", SignedFileOfSize(kMaxStatementBytes + 1), R::kUnreadable},
        {"last newline missing", genuine.substr(0, genuine.size() - 1), R::kUnreadable},
        {"first line only", "QMUPDATE 1\n", R::kUnreadable},
        {"empty", "", R::kUnreadable},
    };
}

// Each row passes through two stages: the reader has to give the expected result, and a genuine
// statement then goes to the judge together with the row's descriptor. SCOPED_TRACE puts the row's
// name into a failure, and the expectations don't abort, so one bad row doesn't hide the others.
TEST(UpdateStatement, EachFieldWrongInTurnIsReadThenJudged) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        UpdateStatement read;
        // A marker put in beforehand: if the reader wrote fields before it had finished its
        // checks, a refused statement would have overwritten it.
        read.product = "untouched";
        const StatementRead got = ReadSignedStatement(c.bytes, Trusted(), &read);
        EXPECT_STREQ(Name(got), Name(c.read));
        // After a wrong result, the checks below would only add follow-on failures, so the next
        // row is taken.
        if (got != c.read) continue;
        if (got != StatementRead::kGenuine) {
            EXPECT_EQ(read.product, "untouched") << "filled for a statement not genuine";
            continue;
        }
        // A caller that wants just the result may pass null for the statement, and must get the
        // same answer.
        EXPECT_EQ(ReadSignedStatement(c.bytes, Trusted(), nullptr), got);
        const StatementJudgement judged =
            JudgeStatement(read, kOwnPlatform, kOwnVersion, c.descriptorVersion, c.descriptorSize);
        EXPECT_STREQ(Name(judged.verdict), Name(c.verdict));
        // The reason goes with the verdict both ways: an install has none, and a refusal or an
        // ignored release must give one.
        EXPECT_EQ(judged.why.empty(), judged.verdict == StatementVerdict::kInstall) << judged.why;
    }
}

// A rollback is bound to the versions it names: kept and served again later, it takes no other
// launcher back. The launcher is 1.0.0.5, as above; the descriptor names the statement's version.
TEST(UpdateStatement, ADowngradeIsTakenOnlyByALauncherOfAVersionItReplaces) {
    using R = StatementRead;
    using V = StatementVerdict;
    // `version` serves as the statement's version and as the descriptor's, so the two agree in
    // these rows. `verdict` starts as kIgnore, which is what an older release comes to when its
    // list doesn't name the running version.
    struct Case {
        const char* name;
        const char* version;
        std::string downgrade;
        R read;
        V verdict = V::kIgnore;
        const char* own = kOwnVersion;
    };
    const Case cases[] = {
        {"the running version alone", "1.0.0.4", kOwnVersion, R::kGenuine, V::kInstall},
        {"the running version among others", "1.0.0.2", "1.0.0.3,1.0.0.5,1.0.0.7", R::kGenuine,
         V::kInstall},
        {"the running version last of eight", "1.0.0.1",
         "1.0.0.2,1.0.0.3,1.0.0.4,1.0.0.6,1.0.0.7,1.0.0.8,1.0.0.9,1.0.0.5", R::kGenuine,
         V::kInstall},
        {"an earlier release's rollback, replayed", "1.0.0.3", "1.0.0.4", R::kGenuine},
        {"a later release's rollback", "1.0.0.4", "1.0.0.6", R::kGenuine},
        {"the running version differs in one part", "1.0.0.4", "1.0.1.5", R::kGenuine},
        {"newer than the running launcher: an update", "1.0.0.6", "1.0.0.7", R::kGenuine,
         V::kInstall},
        {"the running version offered", kOwnVersion, "1.0.0.6", R::kGenuine},
        {"an own version that cannot be read is on no list", "1.0.0.4", kOwnVersion, R::kGenuine,
         V::kIgnore, ""},

        // What no publisher's tool writes, and what an earlier one did: unreadable.
        {"the earlier flag", "1.0.0.4", "1", R::kUnreadable},
        {"an empty list", "1.0.0.4", "", R::kUnreadable},
        {"an empty entry", "1.0.0.4", "1.0.0.5,", R::kUnreadable},
        {"a comma first", "1.0.0.4", ",1.0.0.5", R::kUnreadable},
        {"a blank after the comma", "1.0.0.4", "1.0.0.6, 1.0.0.5", R::kUnreadable},
        {"another separator", "1.0.0.4", "1.0.0.5;1.0.0.6", R::kUnreadable},
        {"a leading zero", "1.0.0.4", "1.0.0.05", R::kUnreadable},
        {"three parts", "1.0.0.4", "1.0.5", R::kUnreadable},
        {"a version twice", "1.0.0.4", "1.0.0.5,1.0.0.5", R::kUnreadable},
        {"the release's own version", "1.0.0.4", "1.0.0.4,1.0.0.5", R::kUnreadable},
        {"a version older than the release", "1.0.0.4", "1.0.0.3,1.0.0.5", R::kUnreadable},
        {"nine versions", "1.0.0.1",
         "1.0.0.2,1.0.0.3,1.0.0.4,1.0.0.5,1.0.0.6,1.0.0.7,1.0.0.8,1.0.0.9,1.0.0.10",
         R::kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateStatement read;
        // The inner With replaces the version in place and the outer one appends the downgrade
        // field behind the signing time, since Genuine has none. Signing comes last, so the
        // malformed lists carry a matching signature too.
        const std::string file =
            SignedFile(With(With(Genuine(), "version", c.version), "downgrade", c.downgrade));
        // An assertion and not an expectation: after a wrong result `read` may be unfilled, and
        // judging it would say nothing.
        ASSERT_STREQ(Name(ReadSignedStatement(file, Trusted(), &read)), Name(c.read));
        if (c.read != R::kGenuine) continue;
        const StatementJudgement judged =
            JudgeStatement(read, kOwnPlatform, c.own, c.version, kSize);
        EXPECT_STREQ(Name(judged.verdict), Name(c.verdict)) << judged.why;
        EXPECT_EQ(judged.why.empty(), judged.verdict == V::kInstall) << judged.why;
    }
    // Given twice, the field could name two lists at once.
    EXPECT_EQ(
        ReadSignedStatement(
            SignedFile(Appended(With(With(Genuine(), "version", "1.0.0.4"), "downgrade", "1.0.0.5"),
                                "downgrade", "1.0.0.6")),
            Trusted(), nullptr),
        R::kUnreadable);
}

// The fields that narrow who takes a release, and the list of fields a reader must know. A
// staged release is the genuine one with rollout, cohort and requires appended in the order the
// publisher's tool writes them.
TEST(UpdateStatement, RolloutCohortAndRequiredFieldsAreReadStrictly) {
    using R = StatementRead;
    using V = StatementVerdict;
    // Sixteen lower-case hex digits. The rows below take one away, add one or raise the letters to
    // show that nothing else is accepted.
    const std::string cohort = "0123456789abcdef";
    // Nested calls append from the inside out, giving rollout, cohort, requires behind the signing
    // time. The comparison with StatementBody at the end of the test relies on this order.
    const Fields staged =
        Appended(Appended(Appended(Genuine(), "rollout", "1000"), "cohort", cohort), "requires",
                 "rollout,cohort");
    // The defaults describe a statement without these fields: it reads as a full rollout with
    // nothing required.
    struct Case {
        const char* name;
        Fields fields;
        R read;
        V verdict = V::kInstall;
        unsigned rollout = kFullRollout;
        std::vector<std::string> required = {};
    };
    const std::vector<std::string> both = {"rollout", "cohort"};
    // Rollout counts in ten-thousandths, so "1000" is 10% and "10000" everyone. The halted row
    // still expects kInstall, because JudgeStatement is told nothing that would place this
    // launcher inside or outside the share. Rows that drop rollout or cohort drop requires as
    // well; otherwise a required field that isn't there would already make the statement
    // unreadable and hide the missing partner. Another product alone is refused, but with an
    // unknown required field the verdict is kIgnore.
    const Case cases[] = {
        {"staged at 10%", staged, R::kGenuine, V::kInstall, 1000, both},
        {"halted", With(staged, "rollout", "0"), R::kGenuine, V::kInstall, 0, both},
        {"everyone, said so", With(staged, "rollout", "10000"), R::kGenuine, V::kInstall, 10000,
         both},
        {"staged, nothing required", Without(staged, "requires"), R::kGenuine, V::kInstall, 1000},
        {"requires a known field that is there",
         Appended(Genuine(), "requires", "version"),
         R::kGenuine,
         V::kInstall,
         kFullRollout,
         {"version"}},
        {"requires a field this launcher does not know",
         Appended(Genuine(), "requires", "channel"),
         R::kGenuine,
         V::kIgnore,
         kFullRollout,
         {"channel"}},
        {"requires an unknown field among known ones",
         With(staged, "requires", "rollout,cohort,region-lock"),
         R::kGenuine,
         V::kIgnore,
         1000,
         {"rollout", "cohort", "region-lock"}},
        {"an unknown required field outranks another product",
         With(Appended(Genuine(), "requires", "channel"), "product", "QMOtherLauncher"),
         R::kGenuine,
         V::kIgnore,
         kFullRollout,
         {"channel"}},

        {"rollout past 10000", With(staged, "rollout", "10001"), R::kUnreadable},
        {"rollout negative", With(staged, "rollout", "-1"), R::kUnreadable},
        {"rollout with a leading zero", With(staged, "rollout", "01000"), R::kUnreadable},
        {"rollout as a percentage", With(staged, "rollout", "10%"), R::kUnreadable},
        {"rollout empty", With(staged, "rollout", ""), R::kUnreadable},
        {"rollout with a blank", With(staged, "rollout", " 1000"), R::kUnreadable},
        {"rollout past 64 bits", With(staged, "rollout", "99999999999999999999"), R::kUnreadable},
        {"cohort of 15 digits", With(staged, "cohort", cohort.substr(1)), R::kUnreadable},
        {"cohort of 17 digits", With(staged, "cohort", cohort + "0"), R::kUnreadable},
        {"cohort in capitals", With(staged, "cohort", "0123456789ABCDEF"), R::kUnreadable},
        {"rollout without a cohort", Without(Without(staged, "cohort"), "requires"),
         R::kUnreadable},
        {"cohort without a rollout", Without(Without(staged, "rollout"), "requires"),
         R::kUnreadable},
        {"rollout given twice", Appended(staged, "rollout", "1000"), R::kUnreadable},
        {"cohort given twice", Appended(staged, "cohort", cohort), R::kUnreadable},
        {"requires given twice", Appended(staged, "requires", "rollout"), R::kUnreadable},
        {"requires a known field that is not there", Appended(Genuine(), "requires", "rollout"),
         R::kUnreadable},
        {"requires a rollback the statement lacks", Appended(Genuine(), "requires", "downgrade"),
         R::kUnreadable},
        {"requires nothing", With(staged, "requires", ""), R::kUnreadable},
        {"requires an empty entry", With(staged, "requires", "rollout,,cohort"), R::kUnreadable},
        {"requires a name twice", With(staged, "requires", "rollout,rollout"), R::kUnreadable},
        {"requires a name in capitals", With(staged, "requires", "Rollout,cohort"), R::kUnreadable},
        {"requires a name with a blank", With(staged, "requires", "rollout, cohort"),
         R::kUnreadable},
        {"requires seventeen names",
         Appended(Genuine(), "requires", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q"), R::kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateStatement read;
        ASSERT_STREQ(Name(ReadSignedStatement(SignedFile(c.fields), Trusted(), &read)),
                     Name(c.read));
        if (c.read != R::kGenuine) continue;
        EXPECT_EQ(read.rollout, c.rollout);
        // The expected cohort is derived from the row's own fields: the common value if the field
        // is there, otherwise an empty string.
        const bool hasCohort = std::any_of(c.fields.begin(), c.fields.end(),
                                           [](const auto& f) { return f.first == "cohort"; });
        EXPECT_EQ(read.cohort, hasCohort ? cohort : "");
        EXPECT_EQ(read.required, c.required);
        const StatementJudgement judged =
            JudgeStatement(read, kOwnPlatform, kOwnVersion, kOffered, kSize);
        EXPECT_STREQ(Name(judged.verdict), Name(c.verdict)) << judged.why;
        // An ignored release could have other causes, such as its version. The text of the reason
        // shows that the unknown required field decided.
        if (c.verdict == V::kIgnore) {
            EXPECT_NE(judged.why.find("does not understand"), std::string::npos) << judged.why;
        }
    }
    // The tool writes the staged fields with StatementBody: the text signed is the text read.
    UpdateStatement read;
    // Reading and writing back must give the same bytes. If StatementBody changed the order or
    // left a field out, the text signed by the tool would no longer be the text built here.
    ASSERT_EQ(ReadSignedStatement(SignedFile(staged), Trusted(), &read), R::kGenuine);
    EXPECT_EQ(StatementBody(read), Body(staged));
}

TEST(UpdateStatement, ReadsTheFieldsTheBodyOfThemIsWhatWasSigned) {
    const std::vector<std::string> lists[] = {{}, {"1.0.0.7"}, {"1.0.0.7", "2.0.0.0"}};
    for (const std::vector<std::string>& downgrade : lists) {
        SCOPED_TRACE(downgrade.size());
        // The size is above 9223372036854775807, the largest signed 64-bit number, but fits an
        // unsigned one, so a signed conversion on the way would show. The second key signs, which
        // makes the key id differ from the one that Genuine uses by default.
        Fields fields = With(Genuine(Second()), "size", "9999999999999999999");
        if (!downgrade.empty()) {
            std::string list;
            for (const std::string& v : downgrade) list += (list.empty() ? "" : ",") + v;
            fields = With(fields, "downgrade", list);
        }
        UpdateStatement read;
        ASSERT_EQ(ReadSignedStatement(SignedFile(fields, Second()), Trusted(), &read),
                  StatementRead::kGenuine);
        EXPECT_EQ(read.product, kStatementProduct);
        EXPECT_EQ(read.platform, kOwnPlatform);
        EXPECT_EQ(read.version, kOffered);
        EXPECT_EQ(read.size, 9999999999999999999ull);
        EXPECT_EQ(read.sha256, kDigest);
        EXPECT_EQ(read.keyId, KeyId(Second().publicKey));
        EXPECT_EQ(read.signedAt, "2026-12-19T16:00:00Z");
        // An absent field must read as an empty list, which is what the first round expects.
        EXPECT_EQ(read.downgrade, downgrade);
        // The publisher's tool writes the body with StatementBody: it must be the text signed.
        EXPECT_EQ(StatementBody(read), Body(fields));
    }
}

TEST(UpdateStatement, AnOwnVersionThatCannotBeReadTakesThePublishersWord) {
    UpdateStatement read;
    ASSERT_EQ(
        ReadSignedStatement(SignedFile(With(Genuine(), "version", "1.0.0.1")), Trusted(), &read),
        StatementRead::kGenuine);
    EXPECT_EQ(JudgeStatement(read, kOwnPlatform, "", "1.0.0.1", kSize).verdict,
              StatementVerdict::kInstall);
    EXPECT_EQ(JudgeStatement(read, kOwnPlatform, "1.0.0.5", "1.0.0.1", kSize).verdict,
              StatementVerdict::kIgnore);
}

// The file is correctly signed, yet the result is kUnknownKey and not kBadSignature: with an empty
// list, there is no key to check the signature against. The null statement pointer is allowed here
// as well.
TEST(UpdateStatement, NoTrustedKeysTrustsNoStatement) {
    EXPECT_EQ(ReadSignedStatement(SignedFile(Genuine()), {}, nullptr), StatementRead::kUnknownKey);
}

// The parser takes exactly one spelling for a version, so two texts that differ can't both be
// accepted for the same four numbers. The main table relies on that strictness where a statement's
// version has a leading zero.
TEST(ReleaseVersion, ParsesFourNumbersBelow65536WrittenAsAVersionBlockPrintsThem) {
    struct Case {
        const char* text;
        std::optional<ReleaseVersion> expected;
    };
    // A part runs from 0 to 65535. A single zero is a valid part, but "00" and "02" are not, and
    // 65536 is one past the end. Blanks, signs, a line end and a hexadecimal prefix are refused
    // and not skipped, wherever they stand.
    const Case cases[] = {
        {"1.0.0.5", ReleaseVersion{{1, 0, 0, 5}}},
        {"0.0.0.0", ReleaseVersion{{0, 0, 0, 0}}},
        {"65535.65535.65535.65535", ReleaseVersion{{65535, 65535, 65535, 65535}}},
        {"10.0.0.0", ReleaseVersion{{10, 0, 0, 0}}},
        {"1.0.0.20", ReleaseVersion{{1, 0, 0, 20}}},
        // One text per version, the one a version block prints.
        {"01.0.0.5", std::nullopt},
        {"1.0.0.02", std::nullopt},
        {"1.0.0.00", std::nullopt},
        {"00000.0.0.1", std::nullopt},
        {"000001.0.0.1", std::nullopt},
        {"65536.0.0.0", std::nullopt},
        {"1.0.0.65536", std::nullopt},
        {"99999.0.0.0", std::nullopt},
        {"1.0.0", std::nullopt},
        {"1.0.0.5.1", std::nullopt},
        {"1.0.0.", std::nullopt},
        {".1.0.0", std::nullopt},
        {"1..0.0", std::nullopt},
        {"", std::nullopt},
        {" 1.0.0.5", std::nullopt},
        {"1.0.0.5 ", std::nullopt},
        {"1.0. 0.5", std::nullopt},
        {"1.0.0.5\n", std::nullopt},
        {"+1.0.0.5", std::nullopt},
        {"-1.0.0.5", std::nullopt},
        {"1.0.0.0x5", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes make an empty text and leading or trailing blanks visible in a failure.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::optional<ReleaseVersion> got = ParseReleaseVersion(c.text);
        // Presence is asserted first, so the comparison below finds both sides filled or both
        // empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_TRUE(*got == *c.expected);
        }
    }
    // Compared part by part, the first part first.
    EXPECT_LT(*ParseReleaseVersion("1.0.0.9"), *ParseReleaseVersion("1.0.0.10"));
    // The first part decides even against the largest values behind it: 1 is less than 2, so the
    // three 65535s don't count.
    EXPECT_LT(*ParseReleaseVersion("1.65535.65535.65535"), *ParseReleaseVersion("2.0.0.0"));
}

// The tables get their ids from KeyId itself and would agree with any formula it used. This fixed
// value pins the formula down: eight bytes written as 16 lower-case hex digits.
TEST(KeyId, IsTheFirstEightBytesOfTheRawKeysDigest) {
    // The key of RFC 8032's first test vector; the id as the publisher's side computes it.
    const auto key = ed25519::PublicKeyFromHex(
        "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    ASSERT_TRUE(key);
    EXPECT_EQ(KeyId(*key), "21fe31dfa154a261");
}

}  // namespace

// The smaller forms are bound by the statement as strictly as the executable: a form the launcher
// would fetch by a name it did not expect, or a list that contradicts itself, makes the statement
// unreadable; a launcher that takes them still judges the release as before.
TEST(UpdateStatement, SmallerFormsAreReadStrictly) {
    using R = StatementRead;
    // Stands for the digest of the smaller file. The reader has nothing to hash here, so any 64
    // lower-case hex digits will do; it differs from the release's own digest and from both bases.
    const std::string formSha(64, 'e');
    const std::string base1(64, '1'), base2(64, '2');
    // Three parts divided by single blanks: the name, the size and the digest. A fourth part would
    // be a base, which the compressed form must not have.
    const std::string zst = std::string(kCompressedLauncherName) + " 4096 " + formSha;
    // A patch entry has four parts, and its base occurs twice: inside the file name and as the
    // last part. The two must agree, and the row that names a patch after base2 but gives base1
    // breaks just that. The size is text so that a row can pass "0512".
    auto patch = [&](const std::string& base, const std::string& size = "512") {
        return PatchLauncherName(base) + " " + size + " " + formSha + " " + base;
    };
    // The patches stand behind the compressed form, and their entries are joined by a comma
    // without a blank. StatementBody is compared with this order below.
    const Fields offered =
        Appended(Appended(Genuine(), "zst", zst), "patches", patch(base1) + "," + patch(base2));
    // Nine well-formed entries, with bases of 64 ones up to 64 nines. As the bases differ, the
    // refusal can't come from the rule against two patches from one base and must come from their
    // number.
    std::string nine;
    for (char c : std::string("123456789"))
        nine += (nine.empty() ? "" : ",") + patch(std::string(64, c));
    struct Case {
        const char* name;
        Fields fields;
        R read;
    };
    // Most rows spoil one form and leave the other intact, so a single bad entry is seen to make
    // the whole statement unreadable instead of just being passed over. The patch from kDigest is
    // refused because its base is the very digest the release has.
    const Case cases[] = {
        {"both forms", offered, R::kGenuine},
        {"the compressed file alone", Appended(Genuine(), "zst", zst), R::kGenuine},
        {"a patch alone", Appended(Genuine(), "patches", patch(base1)), R::kGenuine},
        {"a compressed file under another name",
         With(offered, "zst", "../QMSteamLauncher.exe.zst 4096 " + formSha), R::kUnreadable},
        {"a compressed file of no bytes",
         With(offered, "zst", std::string(kCompressedLauncherName) + " 0 " + formSha),
         R::kUnreadable},
        {"a compressed file without its digest",
         With(offered, "zst", std::string(kCompressedLauncherName) + " 4096"), R::kUnreadable},
        {"a compressed file with a base", With(offered, "zst", zst + " " + base1), R::kUnreadable},
        {"a patch named after another base",
         With(offered, "patches", PatchLauncherName(base2) + " 512 " + formSha + " " + base1),
         R::kUnreadable},
        {"a patch without its base",
         With(offered, "patches", PatchLauncherName(base1) + " 512 " + formSha), R::kUnreadable},
        {"a patch from the release itself", With(offered, "patches", patch(kDigest)),
         R::kUnreadable},
        {"two patches from one base", With(offered, "patches", patch(base1) + "," + patch(base1)),
         R::kUnreadable},
        {"a patch size with a leading zero", With(offered, "patches", patch(base1, "0512")),
         R::kUnreadable},
        {"an empty entry", With(offered, "patches", patch(base1) + ","), R::kUnreadable},
        {"nine patches", With(offered, "patches", nine), R::kUnreadable},
        {"the compressed file twice", Appended(offered, "zst", zst), R::kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateStatement read;
        ASSERT_STREQ(Name(ReadSignedStatement(SignedFile(c.fields), Trusted(), &read)),
                     Name(c.read));
        if (c.read != R::kGenuine) continue;
        // What the tool writes is what was signed, and the release is judged as without them.
        EXPECT_EQ(StatementBody(read), Body(c.fields));
        // The descriptor still gives the size of the full executable, 1234567, and not the 4096 or
        // 512 of a smaller form; the verdict must not depend on which forms are offered.
        EXPECT_STREQ(Name(JudgeStatement(read, kOwnPlatform, kOwnVersion, kOffered, kSize).verdict),
                     Name(StatementVerdict::kInstall));
    }
    UpdateStatement read;
    ASSERT_EQ(ReadSignedStatement(SignedFile(offered), Trusted(), &read), R::kGenuine);
    // The compressed form is optional in the statement, so its presence is asserted before it is
    // dereferenced.
    ASSERT_TRUE(read.compressed);
    // The base stays empty for the compressed file, since it is whole in itself; in a patch it
    // holds the digest of the executable to start from.
    EXPECT_EQ(*read.compressed, (LauncherFormFile{kCompressedLauncherName, 4096, formSha, ""}));
    ASSERT_EQ(read.patches.size(), 2u);
    // The second entry is compared, which shows that the list is split at the comma and keeps the
    // order in which it was written. The size assertion above must come first, or this index could
    // lie past the end.
    EXPECT_EQ(read.patches[1], (LauncherFormFile{PatchLauncherName(base2), 512, formSha, base2}));
}
