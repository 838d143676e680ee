// Self-update benchmark: how long the real launcher takes to replace itself, against fetching and
// checking the same file with curl and md5sum.
//
// Usage: qm_bench_selfupdate [--aa] INSTALL_DIR URL [ROUNDS]
// INSTALL_DIR holds an installed launcher whose patch server (the build's compiled-in one, run by
// the caller) publishes a newer QMSteamLauncher.exe with its digest; URL is that executable's
// address. Each round starts the installed launcher and measures from the moment it creates the
// file it downloads the signed update statement into (the first step of the update after the
// version descriptor) to the moment it starts its successor: the downloads (statement,
// executable, digest), the statement's signature, the digests taken as the bytes arrive, the
// flushes, the swap and the start of the new process. The successor and the old launcher are
// then ended and the folder is put back. The yardstick runs `curl -s -o FILE URL && md5sum FILE
// && sync FILE` in a shell, timed from start to end: the careful user's download, flushed as the
// launcher must flush its own.
//
// What each side includes, then: the launcher's figure has three downloads (the statement, the
// executable, its MD5 descriptor), the signature check and the digest, the flushes of the file and
// its folder, the swap and the start of a new process, but not its own start or the version
// descriptor; the yardstick's has one download, one digest and one flush, and the start of a
// shell, curl, md5sum and sync. Each round runs both, the order alternating, and every process
// of the launcher's round (the hidden window's browser helpers too) is gone before the next
// measurement starts. --aa: the yardstick in both places (bench/PairedRounds.h).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PairedRounds.h"
#include "SelfUpdateRound.h"

namespace {

double CurlRound(const std::string& url, const fs::path& target) {
    const std::string script = "curl -s -o '" + target.string() + "' '" + url + "' && md5sum '" +
                               target.string() + "' >/dev/null && sync '" + target.string() + "'";
    sync();
    Clock::time_point start = Clock::now();
    pid_t pid = Spawn({"/bin/sh", "-c", script}, "");
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    fs::remove(target);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv, 5);
    if (options.rest.size() < 2) {
        std::fprintf(stderr, "usage: %s [--aa] INSTALL_DIR URL [ROUNDS]\n", argv[0]);
        return 2;
    }
    const fs::path install = fs::absolute(options.rest[0]);
    const std::string url = options.rest[1];
    const int rounds =
        options.rest.size() > 2 ? std::max(1, std::atoi(options.rest[2].c_str())) : options.rounds;
    // The successor is orphaned when the old launcher is ended: reap it here.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const fs::path backup = install.parent_path() / "bench-launcher.backup";
    fs::copy_file(install / kLauncher, backup, fs::copy_options::overwrite_existing);
    const fs::path curlTarget = install.parent_path() / "bench-curl.download";

    const fs::path aaTarget = install.parent_path() / "bench-curl-a.download";
    auto ours = [&] {
        return options.aa ? CurlRound(url, aaTarget) : UpdateRound(install, backup);
    };
    const char* ourName = options.aa ? "curl + md5sum + sync (A)" : "self-update";
    std::vector<double> update, curl, ratios;
    for (int i = 0; i < rounds; ++i) {
        double u = 0, c = 0;
        if (i % 2 == 0) {
            u = ours();
            c = CurlRound(url, curlTarget);
        } else {
            c = CurlRound(url, curlTarget);
            u = ours();
        }
        if (u < 0 || c < 0) {
            std::fprintf(stderr, "round %d failed (%s %.1f ms, curl %.1f ms)\n", i + 1, ourName, u,
                         c);
            fs::remove(backup);
            return 1;
        }
        update.push_back(u);
        curl.push_back(c);
        ratios.push_back(u / c);
        std::printf("round %d (%s first): %s %.1f ms, curl + md5sum + sync %.1f ms (%.2fx)\n",
                    i + 1, i % 2 == 0 ? ourName : "curl + md5sum + sync", ourName, u, c, u / c);
    }
    fs::remove(backup);
    std::printf("%s (median of %d): %.1f ms\n", ourName, rounds, bench::Median(update));
    std::printf("curl + md5sum + sync (median of %d): %.1f ms\n", rounds, bench::Median(curl));
    if (!options.aa)
        std::printf(
            "  the self-update's figure: statement, executable and MD5 downloads, signature and\n"
            "  digest, flushes of file and folder, swap, start of the successor (not the\n"
            "  launcher's own start nor the version descriptor); curl's: one download, md5sum,\n"
            "  sync, and the start of sh, curl, md5sum and sync (time ratio target <= 1.00x)\n");
    bench::PrintRatio(options.aa, ratios);
    return 0;
}
