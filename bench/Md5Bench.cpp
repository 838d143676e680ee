// MD5 benchmark: CMD5Checksum::DigestOfFile against md5sum on the same file, throughput ratio in
// one run. The file is read once before either is timed, so both read it from the page cache and
// the figure compares the digests, not the disk.
//
// Usage: qm_bench_md5 [size in MiB, default 1024]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/text/Ansi.h"
#include "update/MD5Checksum.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;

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
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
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

    double ours = 1e9, theirs = 1e9;
    std::string ourDigest, theirDigest;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        ourDigest = ToUtf8(CMD5Checksum::DigestOfFile(NativeToPath(file.string())));
        ours = std::min(ours, Seconds(start));
        start = Clock::now();
        theirDigest = Md5sum(file);
        theirs = std::min(theirs, Seconds(start));
    }
    fs::remove_all(dir);
    if (ourDigest != theirDigest) {
        std::printf("digests differ: %s vs %s\n", ourDigest.c_str(), theirDigest.c_str());
        return 1;
    }
    double ourRate = static_cast<double>(mib) / ours, theirRate = static_cast<double>(mib) / theirs;
    std::printf(
        "MD5 of %zu MiB (best of %d): DigestOfFile %.0f MiB/s, md5sum %.0f MiB/s, ratio %.2fx "
        "(target >= 0.90x)\n",
        mib, kRounds, ourRate, theirRate, ourRate / theirRate);
    return 0;
}
