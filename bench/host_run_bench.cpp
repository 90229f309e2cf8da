// host_run_bench [--grid=N1,N2,N3] [benchmark flags]: the reference host's integration of a
// grid of cells (10^5 by default), as `chainhost run` does it, through each plug-in, on one
// thread and on all. Reports plug-in calls and integrator steps per second, and the share of
// the run spent inside RXNS, measured on a smaller grid by running it again with every call made
// twice (bench/rxns_shims.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/host_grid.hpp"
#include "bench/host_run_summary.hpp"
#include "bench/host_scenarios.hpp"
#include "bench/plugin_sweep.hpp"
#include "bench/run_recorder.hpp"
#include "bench/rxns_shims.hpp"
#include "host/chain_run.hpp"
#include "loader/plugin_library.hpp"

namespace {

struct HostCase {
    std::string plugin;
    rxns_fn rxns;
    host::Scenario scenario;        // the grid whose throughput is measured
    host::Scenario share_scenario;  // a smaller one, run many times over for the RXNS share
    std::uint64_t calls = 0;        // in one run of `scenario`, the same on any thread count
    std::uint64_t share_calls = 0;  // in one run of `share_scenario`
};

std::uint64_t count_calls(const host::Scenario& scenario, rxns_fn rxns) {
    bench::forwarded_rxns = rxns;
    bench::forwarded_calls = 0;
    host::run_chain(scenario, bench::counting_rxns, host::RunOptions{});
    return bench::forwarded_calls.load();
}

// The cost of one call away from the host: the fastest of many sweeps over a cached grid.
double isolated_call_seconds(rxns_fn rxns) {
    using Clock = std::chrono::steady_clock;
    const auto grid = bench::make_cached_grid();
    double fastest = 0;
    for (int sweep = 0; sweep < 20000; ++sweep) {
        const auto start = Clock::now();
        bench::sweep_plugin(rxns, *grid);
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fastest = sweep == 0 ? seconds : std::min(fastest, seconds);
    }
    return fastest / static_cast<double>(grid->cells());
}

// Runs of the whole grid, straight to the plug-in as a host calls it.
void measure_throughput(benchmark::State& state, const HostCase& c, int threads) {
    using Clock = std::chrono::steady_clock;
    host::RunOptions options;
    options.threads = threads;
    double fastest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(host::run_chain(c.scenario, c.rxns, options));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fastest = fastest == 0 ? seconds : std::min(fastest, seconds);
    }
    const double cells = static_cast<double>(c.scenario.cell_count());
    state.counters[bench::kRunSecondsCounter] = fastest;
    state.counters[bench::kHostCallsCounter] = static_cast<double>(c.calls) / fastest;
    state.counters[bench::kCellsCounter] = cells / fastest;
    if (const auto steps = bench::integrator_steps(c.calls, c.scenario.cell_count())) {
        state.counters[bench::kStepsCounter] = static_cast<double>(*steps) / fastest;
    }
}

// Three runs of the smaller grid in turns: straight to the plug-in, through once_rxns and
// through twice_rxns, over and over. The fastest of each stands for a quiet machine; twice
// minus once is the time in RXNS, and the rest of the straight run is the host's own work.
void measure_rxns_share(benchmark::State& state, const HostCase& c, int threads) {
    using Clock = std::chrono::steady_clock;
    bench::forwarded_rxns = c.rxns;
    host::RunOptions options;
    options.threads = threads;
    const rxns_fn kinds[] = {c.rxns, bench::once_rxns, bench::twice_rxns};
    double fastest[3] = {0, 0, 0};
    int first = 0;
    for (auto _ : state) {
        for (int n = 0; n < 3; ++n) {
            const int kind = (first + n) % 3;
            const auto start = Clock::now();
            benchmark::DoNotOptimize(host::run_chain(c.share_scenario, kinds[kind], options));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            fastest[kind] = fastest[kind] == 0 ? seconds : std::min(fastest[kind], seconds);
        }
        first = (first + 1) % 3;
    }
    state.counters[bench::kRxnsShareCounter] = (fastest[2] - fastest[1]) / fastest[0];
    // The other estimate, on one thread (where a call costs what it costs alone): calls times
    // the cost of one call in a loop of calls, over the run's time.
    if (threads == 1) {
        state.counters[bench::kIsolatedShareCounter] =
            static_cast<double>(c.share_calls) * isolated_call_seconds(c.rxns) / fastest[0];
    }
}

// --grid=N1,N2,N3, taken out of argv before the benchmark library sees it.
std::optional<chain::GridExtents> take_grid_flag(int& argc, char** argv, bool& bad) {
    std::optional<chain::GridExtents> grid;
    int kept = 1;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (!arg.starts_with("--grid=")) {
            argv[kept++] = argv[a];
            continue;
        }
        std::int32_t n[3] = {0, 0, 0};
        const char* p = arg.data() + 7;
        const char* end = arg.data() + arg.size();
        for (int axis = 0; axis < 3; ++axis) {
            const auto [next, error] = std::from_chars(p, end, n[axis]);
            const bool last = axis == 2;
            if (error != std::errc{} || n[axis] < 1 || (last ? next != end : *next != ',')) {
                bad = true;
                return std::nullopt;
            }
            p = next + 1;
        }
        grid = chain::GridExtents{n[0], n[1], n[2]};
    }
    argc = kept;
    return grid;
}

}  // namespace

int main(int argc, char** argv) {
    bool bad_grid = false;
    const chain::GridExtents grid =
        take_grid_flag(argc, argv, bad_grid).value_or(chain::GridExtents{50, 50, 40});
    if (bad_grid) {
        std::cerr << "host_run_bench: --grid takes three whole numbers >= 1, as --grid=50,50,40\n";
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    // About 2000 cells, or the whole grid when it is smaller.
    const chain::GridExtents share_grid =
        chain::cell_value_block(grid) <= 2000 ? grid : chain::GridExtents{40, 25, 2};
    std::vector<loader::PluginLibrary> plugins;
    std::vector<HostCase> cases;
    try {
        for (const char* name : bench::kHostPluginNames) {
            plugins.emplace_back(loader::resolve_plugin_path(name, "."));
            cases.push_back({name, plugins.back().rxns(), bench::throughput_scenario(name, grid),
                             bench::throughput_scenario(name, share_grid)});
        }
    } catch (const std::exception& error) {
        std::cerr << "host_run_bench: " << error.what() << "\n";
        return 2;
    }

    // Calls per run, counted once: the integration takes the same steps on any thread count.
    for (HostCase& c : cases) {
        c.calls = count_calls(c.scenario, c.rxns);
        c.share_calls = count_calls(c.share_scenario, c.rxns);
    }

    const int all_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> thread_counts{1};
    if (all_threads > 1) thread_counts.push_back(all_threads);
    for (const HostCase& c : cases) {
        for (const int threads : thread_counts) {
            benchmark::RegisterBenchmark(
                bench::host_run_name(c.plugin, threads).c_str(),
                [&c, threads](benchmark::State& state) { measure_throughput(state, c, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                bench::host_share_name(c.plugin, threads).c_str(),
                [&c, threads](benchmark::State& state) { measure_rxns_share(state, c, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }

    bench::RunRecorder recorder(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&recorder);
    bench::print_host_run_summary(recorder, grid, share_grid, thread_counts, std::cout);
    benchmark::Shutdown();
    return 0;
}
