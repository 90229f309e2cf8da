// The cost of one RXNS call, made the way a host makes it, beside its limit: the floor of the
// same work done inline, and the cost of the call alone, from a stand-in that does no
// arithmetic, timed in turns with it. Then the same sweeps on every hardware thread at once.
// Ends with a summary of the ratios and efficiencies measured in this run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/built_plugin.hpp"
#include "bench/call_summary.hpp"
#include "bench/floor_sweeps.hpp"
#include "bench/host_grid.hpp"
#include "bench/plugin_sweep.hpp"
#include "bench/run_recorder.hpp"
#include "bench/sweep_measurements.hpp"
#include "loader/plugin_library.hpp"

namespace {

using bench::HostGrid;
using FloorSweep = void (*)(HostGrid&);

FloorSweep floor_of(std::string_view plugin) {
    return plugin == "fixedchain" ? bench::sweep_fixedchain_floor : bench::sweep_cellchain_floor;
}

auto calls_to(rxns_fn rxns) {
    return [rxns](HostGrid& grid) { bench::sweep_plugin(rxns, grid); };
}

// A floor that computed something else would make every ratio meaningless: one sweep each,
// and the rates must agree bit for bit.
bool floor_matches_plugin(std::string_view plugin, rxns_fn rxns) {
    const auto by_plugin = bench::make_cached_grid();
    const auto by_floor = bench::make_cached_grid();
    bench::sweep_plugin(rxns, *by_plugin);
    floor_of(plugin)(*by_floor);
    const std::size_t bytes =
        static_cast<std::size_t>(by_plugin->cells()) * HostGrid::kSpecies * sizeof(double);
    if (std::memcmp(by_plugin->rates, by_floor->rates, bytes) == 0) return true;
    std::cerr << "rxns_call_bench: the inline floor of " << plugin
              << " gives other rates than the plug-in; the floor no longer does the plug-in's "
                 "work (see bench/floor_sweeps.hpp)\n";
    return false;
}

template <class CallSweep, class StandInSweep>
void register_against_limit(const std::string& name, CallSweep call_sweep, FloorSweep floor,
                            StandInSweep stand_in) {
    benchmark::RegisterBenchmark(
        name.c_str(), [call_sweep, floor, stand_in](benchmark::State& state) {
            bench::measure_call_against_limit(state, call_sweep, floor, stand_in);
        });
}

template <class Sweep>
void register_on_threads(const std::string& name, int all_threads, Sweep sweep) {
    auto* b = benchmark::RegisterBenchmark(
        name.c_str(), [sweep](benchmark::State& state) { bench::measure_sweeps(state, sweep); });
    b->UseRealTime();
    for (const int threads : bench::thread_counts(all_threads)) b->Threads(threads);
}

// Where the summary goes: beside the console table, or to stderr when stdout carries JSON or CSV.
bool console_format(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg.starts_with("--benchmark_format=")) return arg.ends_with("=console");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool summary_to_stdout = console_format(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    // Loaded through the platform loader from beside this program, as a host finds them.
    std::vector<loader::PluginLibrary> plugins;
    std::optional<loader::PluginLibrary> stand_in;
    try {
        for (const char* name : bench::kPluginNames) {
            plugins.emplace_back(bench::built_plugin(name));
        }
        stand_in.emplace(loader::executable_directory() /
                         loader::plugin_file_name(bench::kStandInName));
    } catch (const loader::PluginLoadError& error) {
        std::cerr << "rxns_call_bench: " << error.what() << "\n";
        return 2;
    }

    const int all_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (std::size_t p = 0; p < plugins.size(); ++p) {
        const std::string plugin = bench::kPluginNames[p];
        const rxns_fn rxns = plugins[p].rxns();
        if (!floor_matches_plugin(plugin, rxns)) return 1;
        register_against_limit(bench::paired_name(plugin), calls_to(rxns), floor_of(plugin),
                               calls_to(stand_in->rxns()));
        register_on_threads(bench::plugin_sweep_name(plugin), all_threads, calls_to(rxns));
        register_on_threads(bench::floor_sweep_name(plugin), all_threads, floor_of(plugin));
    }

    bench::RunRecorder recorder(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&recorder);
    bench::print_call_summary(recorder, all_threads, summary_to_stdout ? std::cout : std::cerr);
    benchmark::Shutdown();
    return 0;
}
