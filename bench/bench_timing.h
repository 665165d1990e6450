#pragma once
// Wall time per run of a benchmark body, kept by name so that a program can
// print ratios of two benchmarks after they ran.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

namespace bench {

inline std::map<std::string, double> secondsPerRun;

template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body body)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    secondsPerRun[name] = total / double(state.iterations());
}

// One line per count: "<count> files: <base> X ms, <measured> Y ms, ratio Y/X",
// from the runs timed as "<base>/<count>" and "<measured>/<count>".
inline void printRatios(const std::string& base, const std::string& measured, std::initializer_list<int> counts)
{
    for (const int count : counts) {
        const double plain = secondsPerRun[base + "/" + std::to_string(count)];
        const double ours = secondsPerRun[measured + "/" + std::to_string(count)];
        if (plain > 0)
            std::printf("%7d files: %s %.2f ms, %s %.2f ms, ratio %.2f\n", count, base.c_str(), plain * 1e3,
                        measured.c_str(), ours * 1e3, ours / plain);
    }
}

}  // namespace bench
