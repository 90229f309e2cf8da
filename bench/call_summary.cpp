/*
 * Turns the counters collected by a RunRecorder into two plain-text tables. The first sets the
 * cost of a call beside its limit, and the second shows how throughput scales with threads.
 * Figures are looked up by benchmark name, thread count and counter name, so the names here have
 * to match those the benchmarks were registered under. A figure that can't be worked out travels
 * as an empty optional and is printed as a dash, so a partial run still gives complete rows.
 */
#include "bench/call_summary.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace bench {
namespace {

// Goals for a quiet machine, against the limit; the summary shows them beside the figures, it
// does not enforce them.
std::string ratio_goal(const std::string& name) {
    // Matched by exact name; any other name leaves the goal column blank.
    if (name == "fixedchain") return "<= 1.15";
    if (name == "cellchain") return "<= 1.40";
    return "";
}

// The pattern must take exactly one double; text beyond 31 characters is cut off.
std::string shown(const char* pattern, const std::optional<double>& value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, pattern, *value);
    return text;
}

// Takes its own copy because it sorts. An even count averages the two middle values: {3, 1, 10, 2}
// sorts to 1, 2, 3, 10 and gives 2.5.
std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The empty case must return first, since max_element would give the end iterator, which can't be
// dereferenced.
std::optional<double> largest(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

// 1 means perfect scaling: 100 calls/s on one thread and 640 on 8 give 640 / (8 x 100) = 0.8.
std::optional<double> efficiency(const std::optional<double>& one, const std::optional<double>& all,
                                 int threads) {
    if (!one || !all) return std::nullopt;
    return *all / (threads * *one);
}

void print_paired(const RunRecorder& runs, std::ostream& out) {
    char line[200];
    out << "\nCost of one call against its limit: call, floor (the same work inline) and the\n"
           "stand-in's call (the host's call with no work in it) in turns on one thread, fastest\n"
           "sweep of each. limit = max(floor, stand-in); \"quietest\" is the repetition with the\n"
           "fastest call, \"median\" the median over repetitions.\n";
    std::snprintf(line, sizeof line, "  %-14s %9s %9s %9s %9s %9s %8s %9s\n", "", "call ns",
                  "floor ns", "stand-in", "limit", "/ limit", "goal", "median");
    out << line;
    for (const std::string name : {kPluginNames[0], kPluginNames[1]}) {
        const std::string run = paired_name(name);
        const std::vector<double> call = runs.values(run, 1, kCallNsCounter);
        const std::vector<double> floor = runs.values(run, 1, kFloorNsCounter);
        const std::vector<double> stand_in = runs.values(run, 1, kStandInNsCounter);
        const std::vector<double> ratio = runs.values(run, 1, kLimitRatioCounter);
        std::optional<double> quiet_call, quiet_floor, quiet_stand_in, quiet_ratio, quiet_limit;
        // One index is used in all four series, so they must have equal lengths; otherwise these
        // columns show dashes.
        if (!call.empty() && call.size() == floor.size() && call.size() == stand_in.size() &&
            call.size() == ratio.size()) {
            const auto quietest = std::min_element(call.begin(), call.end()) - call.begin();
            quiet_call = call[quietest];
            quiet_floor = floor[quietest];
            quiet_stand_in = stand_in[quietest];
            quiet_limit = std::max(floor[quietest], stand_in[quietest]);
            quiet_ratio = ratio[quietest];
        }
        // The median is looked up separately, so it can appear even when the other figures are
        // dashes.
        std::snprintf(line, sizeof line, "  %-14s %9s %9s %9s %9s %9s %8s %9s\n", name.c_str(),
                      shown("%.3f", quiet_call).c_str(), shown("%.3f", quiet_floor).c_str(),
                      shown("%.3f", quiet_stand_in).c_str(), shown("%.3f", quiet_limit).c_str(),
                      shown("%.3f", quiet_ratio).c_str(), ratio_goal(name).c_str(),
                      shown("%.3f", median(runs.values(run, 1, kMedianLimitRatioCounter))).c_str());
        out << line;
    }
}

void print_threads(const RunRecorder& runs, int all_threads, std::ostream& out) {
    char line[160];
    out << "\nThreads calling at once, each on its own cells: calls/s of all threads together\n"
           "(fastest repetition) and efficiency = calls/s / (threads x calls/s of one thread),\n"
           "from the fastest repetitions and from the median ones. Goal: >= 0.80 for the\n"
           "plug-ins with all "
        << all_threads << " threads.\n";
    std::snprintf(line, sizeof line, "  %-18s %8s %14s %11s %11s\n", "sweep", "threads", "calls/s",
                  "eff. best", "eff. median");
    out << line;
    for (const std::string plugin : kPluginNames) {
        for (const std::string& name : {plugin_sweep_name(plugin), floor_sweep_name(plugin)}) {
            // Each sweep is its own baseline, so a floor is compared with the one-thread floor,
            // not with the plug-in.
            const std::vector<double> one = runs.values(name, 1, kCallsCounter);
            for (const int threads : thread_counts(all_threads)) {
                const std::vector<double> many = runs.values(name, threads, kCallsCounter);
                std::snprintf(
                    line, sizeof line, "  %-18s %8d %14s %11s %11s\n", name.c_str(), threads,
                    shown("%.4g", largest(many)).c_str(),
                    shown("%.3f", efficiency(largest(one), largest(many), threads)).c_str(),
                    shown("%.3f", efficiency(median(one), median(many), threads)).c_str());
                out << line;
            }
        }
    }
}

}  // namespace

std::vector<int> thread_counts(int all_threads) {
    std::vector<int> counts;
    // The strict comparison keeps all_threads from being listed twice: 8 gives 1, 2, 4, 8 and 12
    // gives 1, 2, 4, 8, 12.
    for (int threads = 1; threads < all_threads; threads *= 2) counts.push_back(threads);
    counts.push_back(all_threads);
    return counts;
}

void print_call_summary(const RunRecorder& runs, int all_threads, std::ostream& out) {
    print_paired(runs, out);
    // With a single thread the table would only compare the baseline with itself.
    if (all_threads > 1) print_threads(runs, all_threads, out);
}

}  // namespace bench
