// qm_stampversion: copies a built executable and gives the copy another product version, so the
// self-update can be tried with a "newer" launcher made from the same build; with --trust the
// copy also trusts other update keys (the key rotation tests).
//   qm_stampversion <input> <output> <a.b.c.d> [--trust HEX[,HEX...]]
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/version/VersionBlock.h"
#include "tools/stampversion/TrustStamp.h"
#include "update/ReleaseVersion.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const std::string& native) {
#ifdef _WIN32
    return fs::path(std::wstring(NativeToPath(native)));
#else
    return fs::path(native);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = ProgramArgumentsUtf8(argc, argv);
    std::vector<std::string> keys;
    const bool trust = args.size() == 6 && args[4] == "--trust";
    if (args.size() != 4 && !trust) {
        std::cerr << "usage: qm_stampversion <input> <output> <a.b.c.d> [--trust HEX[,HEX...]]\n";
        return 2;
    }
    std::string why;
    if (trust && !stamp::ParseTrustList(args[5], &keys, &why)) {
        std::cerr << "qm_stampversion: " << why << "\n";
        return 2;
    }
    // The launcher's own reading: a copy stamped with a text it would not take tests nothing.
    std::optional<ReleaseVersion> parsed = ParseReleaseVersion(args[3]);
    if (!parsed) {
        std::cerr << "qm_stampversion: not a version: " << args[3] << "\n";
        return 2;
    }
    std::uint16_t version[4];
    for (int i = 0; i < 4; ++i) version[i] = static_cast<std::uint16_t>(parsed->part[i]);
    std::error_code ec;
    fs::path out = PathOf(args[2]);
    fs::path tmp = out;
    tmp += ".stamping";
    fs::copy_file(PathOf(args[1]), tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::cerr << "qm_stampversion: " << ec.message() << "\n";
        return 1;
    }
    // The version first: on Windows its resource update writes the file anew.
    if (!StampVersionBlock(args[2] + ".stamping", version, &why) ||
        (trust && !stamp::StampTrustRecord(args[2] + ".stamping", keys, &why))) {
        fs::remove(tmp, ec);
        std::cerr << "qm_stampversion: " << why << "\n";
        return 1;
    }
    // Only a fully stamped copy takes the output's name.
    fs::rename(tmp, out, ec);
    if (ec) {
        fs::remove(tmp, ec);
        std::cerr << "qm_stampversion: " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
