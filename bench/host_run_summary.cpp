/*
 * Turns recorded benchmark runs into a table with one row per plug-in and worker count, and
 * derives step counts from call counts. Rows are found by the names and counters that the header
 * shares with the benchmark, so both sides must keep using those. A figure with no recorded value
 * appears as a dash.
 */
#include "bench/host_run_summary.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

// For an empty list min_element returns the end iterator, which must not be dereferenced.
std::optional<double> smallest(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::min_element(values.begin(), values.end());
}

std::optional<double> largest(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

// The pattern must take exactly one double. With "%.4g", 123456789 becomes 1.235e+08; text beyond
// 31 characters would be cut.
std::string shown(const char* pattern, const std::optional<double>& value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, pattern, *value);
    return text;
}

}  // namespace

std::optional<std::int64_t> integrator_steps(std::uint64_t calls, std::int64_t cells) {
    const auto per_cell_start = static_cast<std::uint64_t>(cells);
    // Testing for too few calls first keeps the unsigned subtraction from wrapping. For 2 cells,
    // 26 calls give (26 - 2) / 6 = 4 steps, while 27 calls give none.
    if (calls < per_cell_start || (calls - per_cell_start) % 6 != 0) return std::nullopt;
    return static_cast<std::int64_t>((calls - per_cell_start) / 6);
}

void print_host_run_summary(const RunRecorder& runs, const chain::GridExtents& grid,
                            const std::vector<int>& thread_counts, std::ostream& out) {
    char line[200];
    out << "\nHost runs of " << grid.n1 << " x " << grid.n2 << " x " << grid.n3
        << " cells, fastest repetition (the share of a run inside RXNS: "
           "bench/sample_rxns_share.sh)\n";
    std::snprintf(line, sizeof line, "  %-12s %8s %10s %12s %12s %12s\n", "plug-in", "workers",
                  "run s", "calls/s", "steps/s", "cells/s");
    out << line;
    for (const std::string plugin : kHostPluginNames) {
        for (const int threads : thread_counts) {
            const std::string name = host_run_name(plugin, threads);
            // The shortest time and the highest rates both pick the fastest repetition. The
            // strings made by shown live until snprintf returns, so their c_str pointers are valid
            // during the call.
            std::snprintf(line, sizeof line, "  %-12s %8d %10s %12s %12s %12s\n", plugin.c_str(),
                          threads,
                          shown("%.3f", smallest(runs.values(name, 1, kRunSecondsCounter))).c_str(),
                          shown("%.4g", largest(runs.values(name, 1, kHostCallsCounter))).c_str(),
                          shown("%.4g", largest(runs.values(name, 1, kStepsCounter))).c_str(),
                          shown("%.4g", largest(runs.values(name, 1, kCellsCounter))).c_str());
            out << line;
        }
    }
}

}  // namespace bench
