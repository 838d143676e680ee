// qm_publish: the publisher's tool for launcher updates.
//   qm_publish keygen PRIVATE_KEY_FILE
//   qm_publish publish [--downgrade] --key PRIVATE_KEY_FILE LAUNCHER_EXE PATCH_FOLDER
//   qm_publish check --public-key HEX[,HEX...] PATCH_FOLDER
//   qm_publish check --public-key HEX[,HEX...] --url BASE_URL
// Exit codes: 0 done (check: the launcher would take the update), 1 failed (check: one line
// per fault on standard output), 2 usage.
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/Publish.h"

namespace {

int Usage() {
    std::cerr << "usage: qm_publish keygen PRIVATE_KEY_FILE\n"
                 "       qm_publish publish [--downgrade] --key PRIVATE_KEY_FILE LAUNCHER_EXE "
                 "PATCH_FOLDER\n"
                 "       qm_publish check --public-key HEX[,HEX...] PATCH_FOLDER\n"
                 "       qm_publish check --public-key HEX[,HEX...] --url BASE_URL\n";
    return 2;
}

int Failed(const std::string& error) {
    std::cerr << "qm_publish: " << error << "\n";
    return 1;
}

int Report(const std::vector<std::string>& faults) {
    for (const std::string& fault : faults) std::cout << fault << "\n";
    if (faults.empty()) std::cout << "ok: the launcher would take this update\n";
    return faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen") {
        std::string hex, error;
        if (!publish::Keygen(args[1], &hex, &error)) return Failed(error);
        std::cout << hex << "\n";
        return 0;
    }
    if (!args.empty() && args[0] == "publish") {
        publish::PublishOptions options;
        std::size_t at = 1;
        if (at < args.size() && args[at] == "--downgrade") {
            options.downgrade = true;
            ++at;
        }
        if (args.size() != at + 4 || args[at] != "--key") return Usage();
        std::string error;
        if (!publish::Publish(args[at + 1], args[at + 2], args[at + 3], &error, options))
            return Failed(error);
        return 0;
    }
    if (args.size() == 4 && args[0] == "check" && args[1] == "--public-key")
        return Report(publish::Check(args[2], args[3]));
    if (args.size() == 5 && args[0] == "check" && args[1] == "--public-key" && args[3] == "--url")
        return Report(publish::CheckUrl(args[2], args[4]));
    return Usage();
}
