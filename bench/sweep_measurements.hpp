#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/call_summary.hpp"
#include "bench/host_grid.hpp"

// How a sweep (one call per cell of a HostGrid) is timed. A sweep is a callable taking a
// HostGrid&; the same grid is swept over and over, so its arrays stay in cache.
namespace bench {

// Each thread sweeps a grid of its own; one iteration is one sweep. Reports calls per second
// of wall time, all threads together.
template <class Sweep>
void measure_sweeps(benchmark::State& state, const Sweep& sweep) {
    const auto grid = make_cached_grid();
    sweep(*grid);  // warms the caches (and, for cellchain, the first call latches)
    for (auto _ : state) {
        sweep(*grid);
        benchmark::ClobberMemory();
    }
    // The library multiplies by the iterations of all threads and then sums the threads'
    // counters, so the sum is averaged back over the threads.
    state.counters[kCallsCounter] = benchmark::Counter(
        static_cast<double>(grid->cells()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kAvgThreads);
}

inline double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A call, its floor and the stand-in's call (the host's call with no work in it) in turns on
// one thread, each sweep timed on its own, so that a slow spell of a shared machine falls on
// all three alike. The limit of a call is the larger of floor and stand-in: no call can cost
// less than the work, nor less than the call itself. Noise only ever adds time, so the fastest
// sweep of each is the nearest thing to a quiet machine; the ratio of the medians shows what a
// busy one gives. The order rotates, so that none always finds the caches as another left them.
template <class CallSweep, class FloorSweep, class StandInSweep>
void measure_call_against_limit(benchmark::State& state, const CallSweep& call_sweep,
                                const FloorSweep& floor_sweep, const StandInSweep& stand_in_sweep) {
    using Clock = std::chrono::steady_clock;
    const auto grid = make_cached_grid();
    call_sweep(*grid);
    floor_sweep(*grid);
    stand_in_sweep(*grid);
    std::vector<double> ns[3];
    for (auto& times : ns) times.reserve(static_cast<std::size_t>(state.max_iterations));
    int first = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (first + turn) % 3;
            const auto t0 = Clock::now();
            if (which == 0) call_sweep(*grid);
            if (which == 1) floor_sweep(*grid);
            if (which == 2) stand_in_sweep(*grid);
            benchmark::ClobberMemory();
            ns[which].push_back(
                std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
        first = (first + 1) % 3;
    }
    const double cells = static_cast<double>(grid->cells());
    const auto fastest = [&](int which) {
        return *std::min_element(ns[which].begin(), ns[which].end()) / cells;
    };
    const double call = fastest(0), floor = fastest(1), stand_in = fastest(2);
    state.counters[kCallNsCounter] = call;
    state.counters[kFloorNsCounter] = floor;
    state.counters[kStandInNsCounter] = stand_in;
    state.counters[kRatioCounter] = call / floor;
    state.counters[kLimitRatioCounter] = call / std::max(floor, stand_in);
    state.counters[kMedianLimitRatioCounter] =
        median_of(ns[0]) / std::max(median_of(ns[1]), median_of(ns[2]));
}

}  // namespace bench
