#include "tools/publish/Publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/crypto/Ed25519.h"
#include "platform/crypto/Sha256.h"
#include "platform/text/Ansi.h"
#include "update/LauncherSignature.h"
#include "update/MD5Checksum.h"
#include "update/TrustRecord.h"
#include "update/UpdateStatement.h"
#include "util/FileUtil.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

constexpr char kExe[] = "QMSteamLauncher.exe";
constexpr char kDigest[] = "QMSteamLauncher.exe.MD5";
constexpr char kSignature[] = "QMSteamLauncher.exe.sig";
constexpr char kDescriptor[] = "QMSteamLauncher.cfg";
constexpr char kStatement[] = "QMSteamLauncher.exe.statement";
// The launcher reads this much of the MD5 descriptor at most.
constexpr size_t kDigestReadBytes = 100;

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

// The product version in the file's version block, as the launcher prints its own.
std::optional<std::string> VersionOf(const std::string& path) {
    CString version = ProductVersionOfFile(NativeToPath(path));
    if (version.IsEmpty()) return std::nullopt;
    return ToUtf8(version);
}

std::optional<std::string> DigestOf(const std::string& path) {
    try {
        return ToUtf8(CMD5Checksum::DigestOfFile(NativeToPath(path)));
    } catch (CFileException* e) {
        delete e;
        return std::nullopt;
    }
}

std::string NowUtc() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes under a temporary name beside `path`, flushes them and renames.
bool WriteReplacing(const fs::path& path, const std::string& bytes, mode_t mode,
                    std::string* error) {
    // Appended step by step: "." + string + "..." trips GCC 12's -Wrestrict false positive at -O3.
    std::string tmpName = ".";
    tmpName += path.filename().string();
    tmpName += ".publishing";
    fs::path tmp = path.parent_path() / tmpName;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = fd >= 0 && fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    int err = errno;
    if (fd >= 0) ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
    if (!ok) errno = err;
    *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
}

void FlushFolder(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The descriptor's lines as the launcher reads them: a line ends at LF, a CR before it goes
// with it, a missing line is empty.
void ReadDescriptorLines(const std::string& text, std::string* line1, std::string* line2) {
    std::istringstream in(text);
    for (std::string* line : {line1, line2}) {
        if (!std::getline(in, *line)) line->clear();
        if (!line->empty() && line->back() == '\r') line->pop_back();
    }
}

}  // namespace

bool Keygen(const std::string& privateKeyPath, std::string* publicKeyHex, std::string* error) {
    std::optional<ed25519::KeyPair> pair = ed25519::GenerateKeyPair();
    if (!pair) {
        *error = "cannot make a key pair";
        return false;
    }
    int fd = open(privateKeyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + privateKeyPath + ": " + std::strerror(errno) +
                 (errno == EEXIST ? " (an existing key is never replaced)" : "");
        return false;
    }
    bool ok = WriteAll(fd, pair->privateKeyPem) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + privateKeyPath + ": " + std::strerror(errno);
        unlink(privateKeyPath.c_str());
        return false;
    }
    *publicKeyHex = ed25519::ToHex(pair->publicKey);
    return true;
}

bool Publish(const std::string& privateKeyPath, const std::string& launcherPath,
             const std::string& folder, std::string* error) {
    std::optional<std::string> key = ReadFile(privateKeyPath);
    if (!key || !ed25519::PublicKeyOf(*key)) {
        *error = "no Ed25519 private key in " + privateKeyPath;
        return false;
    }
    std::optional<std::string> launcher = ReadFile(launcherPath);
    if (!launcher) {
        *error = "cannot read " + launcherPath;
        return false;
    }
    if (launcher->size() > kMaxSignedLauncherBytes) {
        *error = launcherPath + " is larger than a launcher may be";
        return false;
    }
    std::optional<std::string> version = VersionOf(launcherPath);
    if (!version) {
        *error = launcherPath + " has no version block";
        return false;
    }
    std::optional<std::string> digest = DigestOf(launcherPath);
    std::optional<std::string> signature = ed25519::Sign(*key, launcher->data(), launcher->size());
    if (!digest || !signature) {
        *error = "cannot digest or sign " + launcherPath;
        return false;
    }
    fs::path dir = folder;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        *error = folder + " is not a folder";
        return false;
    }
    std::optional<TrustRecord> trust = ReadTrustRecordOfFile(launcherPath);
    std::optional<sha256::Digest> sha = sha256::Of(launcher->data(), launcher->size());
    std::optional<ed25519::PublicKey> publicKey = ed25519::PublicKeyOf(*key);
    if (!trust || !sha || !publicKey) {
        *error = launcherPath + " carries no record of the keys it trusts";
        return false;
    }
    UpdateStatement statement;
    statement.product = kStatementProduct;
    statement.platform = TrustPlatform(*trust);
    statement.version = *version;
    statement.size = launcher->size();
    statement.sha256 = sha256::ToHex(*sha);
    statement.keyId = KeyId(*publicKey);
    statement.signedAt = NowUtc();
    std::string body = StatementBody(statement);
    std::optional<std::string> statementSignature = ed25519::Sign(*key, body.data(), body.size());
    if (!statementSignature) {
        *error = "cannot sign the update statement";
        return false;
    }
    std::string descriptor = *version + "\r\n" + std::to_string(launcher->size()) + "\r\n";
    bool ok =
        WriteReplacing(dir / kExe, *launcher, 0644, error) &&
        WriteReplacing(dir / kDigest, *digest, 0644, error) &&
        WriteReplacing(dir / kSignature, *signature, 0644, error) &&
        WriteReplacing(dir / kStatement, StatementFile(body, *statementSignature), 0644, error) &&
        WriteReplacing(dir / kDescriptor, descriptor, 0644, error);
    FlushFolder(dir);
    return ok;
}

std::vector<std::string> Check(const std::string& publicKeyHex, const std::string& folder) {
    std::vector<std::string> faults;
    std::optional<ed25519::PublicKey> key = ed25519::PublicKeyFromHex(publicKeyHex);
    if (!key) faults.emplace_back("the public key is not 64 hexadecimal digits");
    fs::path dir = folder;
    std::string exe = (dir / kExe).string();

    std::optional<std::string> descriptor = ReadFile((dir / kDescriptor).string());
    std::optional<std::string> version = VersionOf(exe);
    std::error_code ec;
    std::uintmax_t size = fs::file_size(exe, ec);
    bool haveExe = !ec;
    if (!haveExe) faults.push_back(std::string(kExe) + " is missing");
    if (!descriptor) {
        faults.push_back(std::string(kDescriptor) + " is missing");
    } else {
        std::string line1, line2;
        ReadDescriptorLines(*descriptor, &line1, &line2);
        if (haveExe && !version)
            faults.push_back(std::string(kExe) + " has no version block");
        else if (version && line1 != *version)
            faults.push_back("the descriptor names version \"" + line1 + "\" but " + kExe + " is " +
                             *version + ": installed, it would update again at every start");
        if (haveExe && line2 != std::to_string(size))
            faults.push_back("the descriptor gives the size \"" + line2 + "\" but " + kExe +
                             " has " + std::to_string(size) + " bytes");
    }

    std::optional<std::string> digestFile = ReadFile((dir / kDigest).string());
    if (!digestFile) {
        faults.push_back(std::string(kDigest) + " is missing");
    } else if (haveExe) {
        std::string published = digestFile->substr(0, kDigestReadBytes);
        published = published.substr(0, published.find('\0'));
        std::optional<std::string> actual = DigestOf(exe);
        if (!actual || published != *actual)
            faults.push_back(std::string(kDigest) + " is not exactly the 32 lowercase digits of " +
                             kExe + "'s MD5 digest");
    }

    std::optional<std::string> signature = ReadFile((dir / kSignature).string());
    if (!signature) {
        faults.push_back(std::string(kSignature) + " is missing");
    } else if (signature->size() != ed25519::kSignatureBytes) {
        faults.push_back(std::string(kSignature) + " has " + std::to_string(signature->size()) +
                         " bytes, not 64");
    } else if (haveExe && key &&
               !VerifyLauncherSignature(*key, NativeToPath(exe),
                                        NativeToPath((dir / kSignature).string()))) {
        faults.push_back(std::string(kSignature) + " is not this key's signature of " + kExe);
    }
    return faults;
}

}  // namespace publish
