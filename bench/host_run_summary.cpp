#include "bench/host_run_summary.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

std::optional<double> smallest(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::min_element(values.begin(), values.end());
}

std::optional<double> largest(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string shown(const char* pattern, const std::optional<double>& value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, pattern, *value);
    return text;
}

}  // namespace

std::optional<std::int64_t> integrator_steps(std::uint64_t calls, std::int64_t cells) {
    const auto per_cell_start = static_cast<std::uint64_t>(cells);
    if (calls < per_cell_start || (calls - per_cell_start) % 6 != 0) return std::nullopt;
    return static_cast<std::int64_t>((calls - per_cell_start) / 6);
}

void print_host_run_summary(const RunRecorder& runs, const chain::GridExtents& grid,
                            const chain::GridExtents& share_grid,
                            const std::vector<int>& thread_counts, std::ostream& out) {
    char line[200];
    out << "\nHost runs of " << grid.n1 << " x " << grid.n2 << " x " << grid.n3
        << " cells (fastest repetition). The RXNS share, from runs of " << share_grid.n1
        << " x " << share_grid.n2 << " x " << share_grid.n3
        << " cells:\n\"doubled\" is the time a run gains when every call is made twice, over the "
           "run's time;\n\"isolated\" (one worker) is calls times the cost of one call in a loop of "
           "calls, over\nthe run's time. The host's own work (the integrator) is the rest. Goal: "
           "the integrator's\nwork no larger than the time in the plug-in (share >= 0.50).\n";
    std::snprintf(line, sizeof line, "  %-12s %8s %10s %12s %12s %12s %23s\n", "", "", "", "",
                  "", "", "RXNS share");
    out << line;
    std::snprintf(line, sizeof line, "  %-12s %8s %10s %12s %12s %12s %11s %11s\n", "plug-in",
                  "workers", "run s", "calls/s", "steps/s", "cells/s", "doubled", "isolated");
    out << line;
    for (const std::string plugin : kHostPluginNames) {
        for (const int threads : thread_counts) {
            const std::string name = host_run_name(plugin, threads);
            const std::string share = host_share_name(plugin, threads);
            std::snprintf(line, sizeof line, "  %-12s %8d %10s %12s %12s %12s %11s %11s\n",
                          plugin.c_str(), threads,
                          shown("%.3f", smallest(runs.values(name, 1, kRunSecondsCounter))).c_str(),
                          shown("%.4g", largest(runs.values(name, 1, kHostCallsCounter))).c_str(),
                          shown("%.4g", largest(runs.values(name, 1, kStepsCounter))).c_str(),
                          shown("%.4g", largest(runs.values(name, 1, kCellsCounter))).c_str(),
                          shown("%.3f", median(runs.values(share, 1, kRxnsShareCounter))).c_str(),
                          shown("%.3f", median(runs.values(share, 1, kIsolatedShareCounter))).c_str());
            out << line;
        }
    }
}

}  // namespace bench
