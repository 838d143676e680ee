// Download benchmark: DownloadUrlToFile against `curl -s -o` for one large file served by a
// private nginx on loopback, and the peak memory of a small and a large download (each run in a
// child process of its own, so that nothing else counts towards its peak). Each round downloads
// with both, the order alternating, from a flushed disk; the figure is the median of the rounds'
// throughput ratios. curl's time includes starting its own process.
//
// Usage: qm_bench_download [--aa] [--rounds N, default 7] [size in MiB of the large file, default
// 256]
// --aa: curl in both places (bench/PairedRounds.h); the memory figures are left out.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PairedRounds.h"
#include "tests/support/NginxServer.h"
#include "update/HttpDownload.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WriteRandomFile(const fs::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 generator(42);
    std::vector<std::uint64_t> block(1 << 17);
    for (size_t written = 0; written < bytes;) {
        for (auto& word : block) word = generator();
        size_t n = std::min(bytes - written, block.size() * sizeof(block[0]));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

int DownloadTo(const std::string& url, const std::string& target) {
    CFile file;
    if (OpenDownloadTarget(file, CString(std::wstring(target.begin(), target.end()))) !=
        TARGET_OPENED)
        return -1;
    int result = DownloadUrlToFile(file, std::wstring(url.begin(), url.end()).c_str());
    file.Close();
    return result;
}

// Runs a program and waits for it; its exit status and peak resident size (KiB).
bool Run(const std::vector<std::string>& args, int* status, long* maxRssKiB) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    rusage usage{};
    int raw = 0;
    if (wait4(pid, &raw, 0, &usage) != pid) return false;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (maxRssKiB) *maxRssKiB = usage.ru_maxrss;
    return true;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return DownloadTo(argv[2], argv[3]);

    const bench::Options options = bench::ParseOptions(argc, argv, 7);
    size_t largeMiB =
        options.rest.empty() ? 256 : std::strtoul(options.rest[0].c_str(), nullptr, 10);
    const size_t smallMiB = 16;
    char pattern[] = "/tmp/qm-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::path work = pattern;
    fs::create_directory(work / "patch");
    // The launcher's log lands in the current directory.
    fs::current_path(work);
    WriteRandomFile(work / "patch/large.bin", largeMiB << 20);
    WriteRandomFile(work / "patch/small.bin", smallMiB << 20);

    int exitCode = 0;
    {
        qmtest::NginxServer nginx((work / "patch").string());
        if (!nginx.Start()) {
            std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
            fs::current_path("/");
            fs::remove_all(work);
            return 1;
        }
        std::string url = nginx.Url("large.bin");
        std::string ours = (work / "ours.bin").string();
        std::string theirs = (work / "curl.bin").string();
        int status = 0;
        // Warm the page cache and the server, so neither side pays for the first read.
        Run({"/usr/bin/curl", "-s", "-o", "/dev/null", url}, &status, nullptr);

        // One side's download in seconds, from a flushed disk: neither side should pay for the
        // other's pages still on their way to the disk.
        auto curl = [&](const std::string& target) {
            fs::remove(target);
            sync();
            auto start = Clock::now();
            bool ran = Run({"/usr/bin/curl", "-s", "-o", target, url}, &status, nullptr);
            double seconds = Seconds(Clock::now() - start);
            if (!ran || status != 0) {
                std::fprintf(stderr, "curl failed: %d\n", status);
                exitCode = 1;
            }
            return seconds;
        };
        auto ourDownload = [&] {
            if (options.aa) return curl(ours);
            fs::remove(ours);
            sync();
            auto start = Clock::now();
            int result = DownloadTo(url, ours);
            double seconds = Seconds(Clock::now() - start);
            if (result != DL_OK || fs::file_size(ours) != (largeMiB << 20)) {
                std::fprintf(stderr, "download failed: %d\n", result);
                exitCode = 1;
            }
            return seconds;
        };
        const char* ourName = options.aa ? "curl -s -o (A)" : "DownloadUrlToFile";
        std::vector<double> ourTimes, curlTimes, ratios;
        const double mib = static_cast<double>(largeMiB);
        for (int round = 0; round < options.rounds; ++round) {
            double a = 0, b = 0;
            if (round % 2 == 0) {
                a = ourDownload();
                b = curl(theirs);
            } else {
                b = curl(theirs);
                a = ourDownload();
            }
            ourTimes.push_back(a);
            curlTimes.push_back(b);
            ratios.push_back(b / a);
            std::printf("round %d: %s %.1f MiB/s, curl -s -o %.1f MiB/s (%.2fx)\n", round + 1,
                        ourName, mib / a, mib / b, b / a);
        }
        double ratio = bench::Median(ratios);
        std::printf("throughput, %zu MiB file, medians of %d rounds:\n", largeMiB, options.rounds);
        std::printf("  %-18s %8.1f MiB/s\n", ourName, mib / bench::Median(ourTimes));
        std::printf("  %-18s %8.1f MiB/s  (process start included)\n", "curl -s -o",
                    mib / bench::Median(curlTimes));
        std::printf("  median ratio       %8.2fx curl  (target >= 0.95x): %s\n", ratio,
                    options.aa      ? "(A/A)"
                    : ratio >= 0.95 ? "met"
                                    : "NOT met");
        bench::PrintRatio(options.aa, ratios);
        fs::remove(ours);
        fs::remove(theirs);

        if (options.aa) {
            fs::current_path("/");
            fs::remove_all(work);
            return exitCode;
        }
        long smallRss = 0, largeRss = 0;
        std::string self = fs::read_symlink("/proc/self/exe").string();
        bool okSmall = Run({self, "--child", nginx.Url("small.bin"), (work / "s.bin").string()},
                           &status, &smallRss) &&
                       status == DL_OK;
        bool okLarge = Run({self, "--child", url, (work / "l.bin").string()}, &status, &largeRss) &&
                       status == DL_OK;
        if (!okSmall || !okLarge) {
            std::fprintf(stderr, "child download failed\n");
            exitCode = 1;
        }
        long growth = largeRss - smallRss;
        std::printf("peak resident memory of one download (child process, ru_maxrss):\n");
        std::printf("  %4zu MiB file  %7ld KiB\n", smallMiB, smallRss);
        std::printf("  %4zu MiB file  %7ld KiB\n", largeMiB, largeRss);
        std::printf("  growth         %7ld KiB  (limit 1024 KiB): %s\n", growth,
                    growth <= 1024 ? "met" : "NOT met");
    }
    fs::current_path("/");
    fs::remove_all(work);
    return exitCode;
}
