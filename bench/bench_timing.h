#pragma once
// Wall time per run of a benchmark body, kept by name so that a program can
// print ratios of two benchmarks after they ran.

#include <benchmark/benchmark.h>
#include <chrono>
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

}  // namespace bench
