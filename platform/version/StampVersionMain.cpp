// qm_stampversion: copies a built executable and gives the copy another product version, so the
// self-update can be tried with a "newer" launcher made from the same build.
//   qm_stampversion <input> <output> <a.b.c.d>
#include <filesystem>
#include <iostream>

#include "platform/version/VersionBlock.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: qm_stampversion <input> <output> <a.b.c.d>\n";
        return 2;
    }
    std::uint16_t version[4];
    if (!ParseVersionText(argv[3], version)) {
        std::cerr << "qm_stampversion: not a version: " << argv[3] << "\n";
        return 2;
    }
    std::error_code ec;
    std::filesystem::path out = argv[2];
    std::filesystem::path tmp = out;
    tmp += ".stamping";
    std::filesystem::copy_file(argv[1], tmp, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::cerr << "qm_stampversion: " << ec.message() << "\n";
        return 1;
    }
    std::string why;
    if (!StampVersionBlock(tmp.string(), version, &why)) {
        std::filesystem::remove(tmp, ec);
        std::cerr << "qm_stampversion: " << why << "\n";
        return 1;
    }
    // Only a fully stamped copy takes the output's name.
    std::filesystem::rename(tmp, out, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        std::cerr << "qm_stampversion: " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
