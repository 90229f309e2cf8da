// host_run_bench [--grid=N1,N2,N3] [--write-scenarios=DIR] [benchmark flags]: the reference
// host's integration of a grid of cells (10^5 by default), as `chainhost run` does it, through
// each plug-in, on one worker thread and on one per processor: plug-in calls, integrator steps
// and cells per second. --write-scenarios writes the same scenarios as DIR/fixedchain.json and
// DIR/cellchain.json instead, for sampling `chainhost run` (bench/sample_rxns_share.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/built_plugin.hpp"
#include "bench/host_run_summary.hpp"
#include "bench/host_scenarios.hpp"
#include "bench/run_recorder.hpp"
#include "bench/rxns_shims.hpp"
#include "bench/take_flag.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "loader/plugin_library.hpp"

namespace {

// One plug-in's share of the benchmark: its RXNS entry point and the scenario that count_calls and
// measure_throughput both integrate, so that the counted calls apply to the timed runs.
struct HostCase {
    std::string plugin;
    rxns_fn rxns;
    chainhost::Scenario scenario;
    std::uint64_t calls = 0;  // in one run, the same on any number of threads
};

// Integrates the grid once with bench::counting_rxns in the plug-in's place. The target and the
// counter are globals, so both are set before the integration starts and two counts must not
// overlap.
std::uint64_t count_calls(const chainhost::Scenario& scenario, rxns_fn rxns) {
    bench::forwarded_rxns = rxns;
    bench::forwarded_calls = 0;
    chainhost::integrate_grid(scenario, bench::counting_rxns, chainhost::IntegrationOptions{});
    return bench::forwarded_calls.load();
}

// Runs of the whole grid, straight to the plug-in as a host calls it.
void measure_throughput(benchmark::State& state, const HostCase& c, int threads) {
    using Clock = std::chrono::steady_clock;
    chainhost::IntegrationOptions options;
    options.threads = threads;
    // Zero stands for no run timed yet. Runs of 0.8, 0.5 and 0.6 s leave 0.8, 0.5 and 0.5 here.
    double fastest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // DoNotOptimize makes the result count as used, so the compiler cannot drop the
        // integration being timed.
        benchmark::DoNotOptimize(chainhost::integrate_grid(c.scenario, c.rxns, options));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fastest = fastest == 0 ? seconds : std::min(fastest, seconds);
    }
    const double cells = static_cast<double>(c.scenario.cell_count());
    state.counters[bench::kRunSecondsCounter] = fastest;
    // The calls come from the separate counting run, so the timed runs carry no counting overhead.
    // The rates are divided by the fastest time here and stored as plain counters: 100000 cells in
    // 0.5 s are 200000 cells/s.
    state.counters[bench::kHostCallsCounter] = static_cast<double>(c.calls) / fastest;
    state.counters[bench::kCellsCounter] = cells / fastest;
    // Without a whole step count the counter is left unset, and the summary shows a dash for it.
    if (const auto steps = bench::integrator_steps(c.calls, c.scenario.cell_count())) {
        state.counters[bench::kStepsCounter] = static_cast<double>(*steps) / fastest;
    }
}

using bench::take_flag;

// "N1,N2,N3", each a whole number >= 1.
std::optional<chain::GridExtents> parse_grid(std::string_view text) {
    std::int32_t n[3] = {0, 0, 0};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int axis = 0; axis < 3; ++axis) {
        // from_chars skips no spaces and reports a number too large for 32 bits as an error, so "
        // 50" and "9999999999" are both refused.
        const auto [next, error] = std::from_chars(p, end, n[axis]);
        const bool last = axis == 2;
        // The first two numbers must stop at a comma and the third at the end of the text. "50,50"
        // fails on axis 2, where the text ends too soon, and "50,50,40,5" on axis 3, where text is
        // left over.
        if (error != std::errc{} || n[axis] < 1 ||
            (last ? next != end : next == end || *next != ',')) {
            return std::nullopt;
        }
        p = next + 1;
    }
    return chain::GridExtents{n[0], n[1], n[2]};
}

// Returns main's exit status. The error code from creating the directory is not examined: if the
// directory is missing, opening the file fails and the stream test below reports it.
int write_scenarios(const std::filesystem::path& directory, const chain::GridExtents& grid) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    for (const char* plugin : bench::kHostPluginNames) {
        const auto path = directory / (std::string(plugin) + ".json");
        std::ofstream out(path);
        out << bench::throughput_scenario_json(plugin, grid).dump() << "\n";
        // Closing flushes the buffer, so a failed last write, as on a full disk, shows in the test
        // that follows.
        out.close();
        if (!out) {
            std::cerr << "host_run_bench: cannot write " << path.string() << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    chain::GridExtents grid{50, 50, 40};
    // The program's own flags are taken before the benchmark library sees the arguments, because a
    // flag it does not know ends the program with status 2.
    if (const auto text = take_flag(argc, argv, "grid")) {
        const auto parsed = parse_grid(*text);
        if (!parsed) {
            std::cerr << "host_run_bench: --grid=" << *text
                      << ": give three whole numbers >= 1, as --grid=50,50,40\n";
            return 2;
        }
        grid = *parsed;
    }
    // This path ends before any plug-in is loaded, so writing scenarios does not need the
    // plug-ins.
    if (const auto directory = take_flag(argc, argv, "write-scenarios")) {
        return write_scenarios(*directory, grid);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    // The cases hold function pointers obtained from these libraries, so the libraries are kept
    // until main ends.
    std::vector<loader::PluginLibrary> plugins;
    std::vector<HostCase> cases;
    try {
        for (const char* name : bench::kHostPluginNames) {
            plugins.emplace_back(bench::built_plugin(name));
            cases.push_back({name, plugins.back().rxns(), bench::throughput_scenario(name, grid)});
        }
    } catch (const std::exception& error) {
        std::cerr << "host_run_bench: " << error.what() << "\n";
        return 2;
    }

    // Calls per run, counted once: the integration takes the same steps on any thread count.
    for (HostCase& c : cases) c.calls = count_calls(c.scenario, c.rxns);

    // hardware_concurrency may return 0 when the number is unknown; that counts as one processor.
    const int all_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> thread_counts{1};
    // With a single processor the second entry would repeat the first and register each benchmark
    // name twice.
    if (all_threads > 1) thread_counts.push_back(all_threads);
    for (const HostCase& c : cases) {
        for (const int threads : thread_counts) {
            // The benchmark runs later, so it keeps a reference into cases, which must not grow or
            // go away before then; threads is copied. Wall time is used because the main thread's
            // CPU time would miss the other workers.
            benchmark::RegisterBenchmark(
                bench::host_run_name(c.plugin, threads).c_str(),
                [&c, threads](benchmark::State& state) { measure_throughput(state, c, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }

    bench::RunRecorder recorder(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // The table is read back from the recorder, so it can be printed only after the benchmarks
    // have run.
    bench::print_host_run_summary(recorder, grid, thread_counts, std::cout);
    benchmark::Shutdown();
    return 0;
}
