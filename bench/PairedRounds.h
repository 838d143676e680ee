// What every side-by-side benchmark reports: one ratio per round (the two sides measured one after
// the other, the order alternating), their median and their spread, and, run with --aa, the
// same figures for the yardstick against itself. An A/A ratio away from 1.00 is the harness's
// own error on this machine at this moment; beyond 0.10 the real run's figures say nothing.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The options every C++ benchmark takes: --aa, --rounds N, and the rest in order.
struct Options {
    bool aa = false;
    int rounds = 5;
    std::vector<std::string> rest;
};

inline Options ParseOptions(int argc, char** argv, int defaultRounds) {
    Options options;
    options.rounds = defaultRounds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--aa") == 0) {
            options.aa = true;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            options.rest.emplace_back(argv[i]);
        }
    }
    return options;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "(median of N rounds, spread LO-HIx)".
inline std::string Spread(const std::vector<double>& ratios) {
    if (ratios.empty()) return "(no rounds)";
    auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    char text[128];
    std::snprintf(text, sizeof text, "(median of %zu rounds, spread %.2f-%.2fx)", ratios.size(),
                  *lo, *hi);
    return text;
}

inline double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// The last line of a run: "ratio: ..." for a real run, "A/A ratio: ..." with its verdict for --aa.
inline void PrintRatio(bool aa, const std::vector<double>& ratios) {
    double median = Median(ratios);
    if (!aa) {
        std::printf("ratio: %.2fx %s, load %.1f\n", median, Spread(ratios).c_str(), LoadAverage());
        return;
    }
    std::printf("A/A ratio: %.2fx %s, load %.1f: %s\n", median, Spread(ratios).c_str(),
                LoadAverage(),
                median >= 0.90 && median <= 1.10
                    ? "within 1.00 +- 0.10"
                    : "OUTSIDE 1.00 +- 0.10: this benchmark's figures are not to be trusted");
}

}  // namespace bench
