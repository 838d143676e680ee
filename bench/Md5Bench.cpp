// MD5 benchmark: CMD5Checksum::DigestOfFile against md5sum on the same file, throughput ratio in
// one run. The file is read once before either is timed, so both read it from the page cache and
// the figure compares the digests, not the disk. Each round times both, the order alternating;
// the figure is the median of the rounds' ratios. md5sum's time includes starting its process
// (a few milliseconds against seconds of reading).
//
// Usage: qm_bench_md5 [--aa] [--rounds N, default 5] [size in MiB, default 1024]
// --aa: md5sum in both places (bench/PairedRounds.h).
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
#include "platform/text/Ansi.h"
#include "update/MD5Checksum.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Md5sum(const fs::path& file) {
    std::string command = "md5sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char digest[33] = {};
    size_t n = fread(digest, 1, 32, pipe);
    pclose(pipe);
    return std::string(digest, n);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv, 5);
    size_t mib = options.rest.empty() ? 1024 : std::strtoul(options.rest[0].c_str(), nullptr, 10);
    char tmpl[] = "/tmp/qm-bench-md5-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::path file = dir / "data.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 generator(7);
        std::vector<std::uint64_t> block(1 << 17);
        for (size_t i = 0; i < mib; ++i) {
            for (auto& word : block) word = generator();
            out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
    }
    Md5sum(file);  // warms the page cache

    // One side's time in seconds; its digest in *digest.
    auto ours = [&](std::string* digest) {
        auto start = Clock::now();
        *digest = options.aa ? Md5sum(file)
                             : ToUtf8(CMD5Checksum::DigestOfFile(NativeToPath(file.string())));
        return Seconds(start);
    };
    auto theirs = [&](std::string* digest) {
        auto start = Clock::now();
        *digest = Md5sum(file);
        return Seconds(start);
    };
    std::vector<double> ourTimes, theirTimes, ratios;
    std::string ourDigest, theirDigest;
    for (int round = 0; round < options.rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = ours(&ourDigest);
            b = theirs(&theirDigest);
        } else {
            b = theirs(&theirDigest);
            a = ours(&ourDigest);
        }
        ourTimes.push_back(a);
        theirTimes.push_back(b);
        ratios.push_back(b / a);
        std::printf("round %d: %s %.0f MiB/s, md5sum %.0f MiB/s (%.2fx)\n", round + 1,
                    options.aa ? "md5sum (A)" : "DigestOfFile", static_cast<double>(mib) / a,
                    static_cast<double>(mib) / b, b / a);
    }
    fs::remove_all(dir);
    if (ourDigest != theirDigest) {
        std::printf("digests differ: %s vs %s\n", ourDigest.c_str(), theirDigest.c_str());
        return 1;
    }
    std::printf(
        "MD5 of %zu MiB, page cache warm: %s %.0f MiB/s, md5sum %.0f MiB/s (medians; "
        "throughput ratio target >= 0.90x)\n",
        mib, options.aa ? "md5sum (A)" : "DigestOfFile",
        static_cast<double>(mib) / bench::Median(ourTimes),
        static_cast<double>(mib) / bench::Median(theirTimes));
    bench::PrintRatio(options.aa, ratios);
    return 0;
}
