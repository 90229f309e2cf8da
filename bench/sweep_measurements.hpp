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

// A call and its floor in turns on one thread, each sweep timed on its own, so that a slow
// spell of a shared machine falls on both alike. Noise only ever adds time, so the fastest
// sweep of each is the nearest thing to a quiet machine; the ratio of the medians shows what a
// busy one gives. The order alternates, so that neither always finds the caches as the other
// left them.
template <class CallSweep, class FloorSweep>
void measure_call_against_floor(benchmark::State& state, const CallSweep& call_sweep,
                                const FloorSweep& floor_sweep) {
    using Clock = std::chrono::steady_clock;
    const auto grid = make_cached_grid();
    call_sweep(*grid);
    floor_sweep(*grid);
    std::vector<double> call_ns, floor_ns;
    call_ns.reserve(static_cast<std::size_t>(state.max_iterations));
    floor_ns.reserve(static_cast<std::size_t>(state.max_iterations));
    bool call_first = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        call_first ? call_sweep(*grid) : floor_sweep(*grid);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        call_first ? floor_sweep(*grid) : call_sweep(*grid);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double, std::nano>(t1 - t0).count();
        const double second = std::chrono::duration<double, std::nano>(t2 - t1).count();
        call_ns.push_back(call_first ? first : second);
        floor_ns.push_back(call_first ? second : first);
        call_first = !call_first;
    }
    const double cells = static_cast<double>(grid->cells());
    const double call = *std::min_element(call_ns.begin(), call_ns.end()) / cells;
    const double floor = *std::min_element(floor_ns.begin(), floor_ns.end()) / cells;
    state.counters[kCallNsCounter] = call;
    state.counters[kFloorNsCounter] = floor;
    state.counters[kRatioCounter] = call / floor;
    state.counters[kMedianRatioCounter] = median_of(call_ns) / median_of(floor_ns);
}

}  // namespace bench
