// Small-update benchmark: the real launcher replacing itself with the next release through each of
// the three forms the patch server offers, the full executable, the compressed file and the patch
// from the installed release, in paired rounds (the order rotating from round to round); and the
// memory of the launcher's decode path against zstd's own command-line tool decoding the same
// files.
//
// Usage: qm_bench_smallupdate [--aa] INSTALL_DIR PATCH_DIR FULL ZST PATCH ACCESS_LOG [ROUNDS]
//        qm_bench_smallupdate --memory [--aa] FRAME SIZE BASE|- ROUNDS
//        qm_bench_smallupdate --decode FRAME SIZE [BASE]       (the decode path alone, one run)
// FULL, ZST and PATCH are patch folders of the same release published three ways (full file
// only; with the compressed file; with the patch too); before each update the chosen one's files
// are put into PATCH_DIR, which the world's nginx serves. Each update is timed as
// qm_bench_selfupdate times it (SelfUpdateRound.h) and its bytes are what nginx's ACCESS_LOG
// says it sent during the round. The round's log must name the form expected. --aa: the full
// file in all three slots.
//
// Memory: `--decode` is what the launcher does with a form once it has it, in a process of its
// own: the base read whole (for a patch), the frame fed in the download's 32 KiB blocks to the
// launcher's decoder, the output written to a file; its peak resident size (GNU time's %M)
// against that of `zstd -d -q -f --long=31 [--patch-from=BASE] FRAME -o OUT`, in paired rounds.
// The decode runs in this benchmark's program, which links what the launcher's update library
// links (libcurl, OpenSSL, libsodium), not its windows; its figure includes those libraries.
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "PairedRounds.h"
#include "SelfUpdateRound.h"
#include "update/CompressedLauncher.h"

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The decode path alone; 0 when the output is SIZE bytes.
int Decode(const std::string& framePath, std::uint64_t size, const std::string& basePath) {
    const std::string base = basePath.empty() ? std::string() : ReadAll(basePath);
    std::FILE* out = std::fopen((framePath + ".out").c_str(), "wb");
    if (!out) return 1;
    LauncherDecoder decoder(size, base, [&](const unsigned char* data, std::size_t n) {
        return std::fwrite(data, 1, n, out) == n;
    });
    std::ifstream in(framePath, std::ios::binary);
    std::vector<char> block(32768);
    bool ok = true;
    while (ok && in.read(block.data(), static_cast<std::streamsize>(block.size())).gcount() > 0)
        ok = decoder.Feed(reinterpret_cast<const unsigned char*>(block.data()),
                          static_cast<std::size_t>(in.gcount()));
    ok = ok && decoder.Finish();
    std::fclose(out);
    std::remove((framePath + ".out").c_str());
    if (!ok) std::fprintf(stderr, "decode: %s\n", decoder.Why().c_str());
    return ok ? 0 : 1;
}

// Peak resident KiB of a program run to its end; negative when it failed. Linux keeps a
// process's peak across exec, and a spawned child starts from its spawner's: GNU time, a small
// program, starts it, so neither side is charged this benchmark's own size.
long PeakKiB(const std::vector<std::string>& args, const fs::path& report) {
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report.string()};
    timed.insert(timed.end(), args.begin(), args.end());
    pid_t pid = Spawn(timed, "");
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(report);
    long kib = -1;
    in >> kib;
    return kib;
}

void PutSet(const fs::path& set, const fs::path& served) {
    for (const auto& e : fs::directory_iterator(served)) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(set))
        fs::copy_file(e.path(), served / e.path().filename());
}

// The bytes nginx sent from `from` (a size of its log) on: the body sizes of its lines.
long long BytesSent(const fs::path& accessLog, std::uintmax_t from) {
    std::ifstream in(accessLog);
    in.seekg(static_cast<std::streamoff>(from));
    static const std::regex kLine(R"(" (\d{3}) (\d+) ")");
    long long bytes = 0;
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, kLine)) bytes += std::stoll(m[2]);
    return bytes;
}

struct Form {
    const char* name;
    fs::path set;
    const char* logged;  // the line the round's log must hold; nullptr: none of the forms' lines
};

// Paired rounds of the decode path's peak memory against zstd's tool on one form.
int Memory(const std::string& self, bool aa, const std::string& frame, const std::string& size,
           const std::string& base, int rounds) {
    std::vector<std::string> ours = {self, "--decode", frame, size};
    std::vector<std::string> tool = {"/usr/bin/zstd", "-d", "-q", "-f", "--long=31"};
    if (!base.empty()) {
        ours.push_back(base);
        tool.push_back("--patch-from=" + base);
    }
    // Each program's own floor: the same run on a frame of one byte, with no base.
    const std::string tiny = frame + ".tiny";
    {
        std::ofstream(tiny + ".in") << "x";
        if (PeakKiB({"/usr/bin/zstd", "-q", "-f", tiny + ".in", "-o", tiny}, frame + ".peak") < 0)
            return 1;
    }
    std::vector<std::string> oursFloor = {self, "--decode", tiny, "1"};
    std::vector<std::string> toolFloor = {"/usr/bin/zstd", "-d", "-q", "-f", tiny, "-o",
                                          tiny + ".out"};
    tool.insert(tool.end(), {frame, "-o", frame + ".zstd-out"});
    if (aa) ours = tool, oursFloor = toolFloor;
    std::vector<double> ratios, kib[2], floors[2];
    auto measure = [&](int side) {
        long peak = PeakKiB(side == 0 ? ours : tool, frame + ".peak");
        long floor = PeakKiB(side == 0 ? oursFloor : toolFloor, frame + ".peak");
        if (peak < 0 || floor < 0) return false;
        kib[side].push_back(static_cast<double>(peak));
        floors[side].push_back(static_cast<double>(floor));
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        const bool ok = round % 2 == 0 ? measure(0) && measure(1) : measure(1) && measure(0);
        if (!ok) {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            return 1;
        }
        ratios.push_back((kib[0].back() - floors[0].back()) / (kib[1].back() - floors[1].back()));
    }
    for (const std::string& f :
         {frame + ".zstd-out", frame + ".peak", tiny, tiny + ".in", tiny + ".out"})
        fs::remove(f);
    std::printf(
        "peak memory, %s: %s %.0f KiB (its floor %.0f), zstd -d%s %.0f KiB (its floor %.0f); "
        "medians of %d; the ratio is of the peaks above each floor\n",
        base.empty() ? "compressed file" : "patch", aa ? "zstd -d (A)" : "the launcher's decode",
        bench::Median(kib[0]), bench::Median(floors[0]), base.empty() ? "" : " --patch-from",
        bench::Median(kib[1]), bench::Median(floors[1]), rounds);
    bench::PrintRatio(aa, ratios);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--decode")
        return Decode(argv[2], std::strtoull(argv[3], nullptr, 10), argc > 4 ? argv[4] : "");
    if (argc >= 2 && std::string(argv[1]) == "--memory") {
        // --memory [--aa] FRAME SIZE BASE|- ROUNDS
        std::vector<std::string> a(argv + 2, argv + argc);
        const bool aa = !a.empty() && a[0] == "--aa";
        if (aa) a.erase(a.begin());
        if (a.size() != 4) return 2;
        return Memory(fs::canonical("/proc/self/exe").string(), aa, a[0], a[1],
                      a[2] == "-" ? std::string() : a[2], std::max(1, std::atoi(a[3].c_str())));
    }
    const bench::Options options = bench::ParseOptions(argc, argv, 5);
    if (options.rest.size() < 6) {
        std::fprintf(stderr,
                     "usage: %s [--aa] INSTALL_DIR PATCH_DIR FULL ZST PATCH ACCESS_LOG [ROUNDS]\n",
                     argv[0]);
        return 2;
    }
    const fs::path install = fs::absolute(options.rest[0]);
    const fs::path served = options.rest[1];
    const fs::path accessLog = options.rest[5];
    const int rounds =
        options.rest.size() > 6 ? std::max(1, std::atoi(options.rest[6].c_str())) : options.rounds;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const fs::path backup = install.parent_path() / "bench-launcher.backup";
    fs::copy_file(install / kLauncher, backup, fs::copy_options::overwrite_existing);

    const char* kNone = nullptr;
    std::vector<Form> forms = {
        {"full file", options.rest[2], kNone},
        {"compressed file", options.rest[3], "Update taken through the compressed file"},
        {"patch", options.rest[4], "Update taken through the patch from this release"},
    };
    if (options.aa)
        forms[1] = {"full file (B)", forms[0].set, kNone},
        forms[2] = {"full file (C)", forms[0].set, kNone};

    std::vector<double> ms[3], bytes[3], timeRatio[2], byteRatio[2];
    for (int round = 0; round < rounds; ++round) {
        double t[3] = {}, b[3] = {};
        std::printf("round %d:", round + 1);
        for (int k = 0; k < 3; ++k) {
            const int i = (round + k) % 3;
            PutSet(forms[i].set, served);
            const std::uintmax_t from = fs::exists(accessLog) ? fs::file_size(accessLog) : 0;
            std::string log;
            t[i] = UpdateRound(install, backup, &log);
            b[i] = static_cast<double>(BytesSent(accessLog, from));
            const bool formSeen = forms[i].logged
                                      ? log.find(forms[i].logged) != std::string::npos
                                      : log.find("Update taken through") == std::string::npos;
            if (t[i] < 0 || !formSeen) {
                std::fprintf(stderr, "\nround %d: the %s's update %s\n%s", round + 1, forms[i].name,
                             t[i] < 0 ? "did not finish" : "took another form", log.c_str());
                fs::remove(backup);
                return 1;
            }
            std::printf(" %s %.0f ms %.0f bytes;", forms[i].name, t[i], b[i]);
        }
        std::printf("\n");
        for (int i = 0; i < 3; ++i) ms[i].push_back(t[i]), bytes[i].push_back(b[i]);
        for (int i = 0; i < 2; ++i) {
            timeRatio[i].push_back(t[i + 1] / t[0]);
            byteRatio[i].push_back(b[i + 1] / b[0]);
        }
    }
    fs::remove(backup);
    for (int i = 0; i < 3; ++i)
        std::printf("%s (median of %d): %.0f ms, %.0f bytes fetched\n", forms[i].name, rounds,
                    bench::Median(ms[i]), bench::Median(bytes[i]));
    for (int i = 0; i < 2; ++i)
        std::printf("%s against the full file: bytes %.3fx %s, time %.2fx %s\n", forms[i + 1].name,
                    bench::Median(byteRatio[i]), bench::Spread(byteRatio[i]).c_str(),
                    bench::Median(timeRatio[i]), bench::Spread(timeRatio[i]).c_str());
    if (!options.aa)
        std::printf(
            "  targets: bytes at most 0.40x (compressed) and 0.10x (patch); time at most 0.50x\n"
            "  (compressed) and 0.20x (patch); the last line is the patch's time ratio\n");
    bench::PrintRatio(options.aa, timeRatio[1]);
    return 0;
}
