#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bench/run_recorder.hpp"

namespace bench {

// Benchmark names, shared by the registrations and the summary.
inline constexpr const char* kPluginNames[] = {"fixedchain", "cellchain"};
// An RXNS that only copies amounts to rates (bench/call_stand_in.cpp), timed against
// fixedchain's floor: the host's call by itself.
inline constexpr const char* kStandInName = "call_stand_in";
inline std::string plugin_sweep_name(const std::string& plugin) { return plugin + "/plugin"; }
inline std::string floor_sweep_name(const std::string& plugin) { return plugin + "/floor"; }
inline std::string paired_name(const std::string& plugin) { return plugin + "/call_vs_limit"; }
inline constexpr const char* kCallsCounter = "calls";
inline constexpr const char* kCallNsCounter = "call_ns";
inline constexpr const char* kFloorNsCounter = "floor_ns";
inline constexpr const char* kRatioCounter = "ratio";
inline constexpr const char* kStandInNsCounter = "stand_in_ns";
inline constexpr const char* kLimitRatioCounter = "limit_ratio";
inline constexpr const char* kMedianLimitRatioCounter = "median_limit_ratio";

// 1, 2, 4, ... below all_threads, then all_threads: where scaling falls off shows whether the
// calls or the machine (hardware threads sharing a core) are the limit.
std::vector<int> thread_counts(int all_threads);

// What the run showed against the goals: the cost of a call beside its limit (the larger of
// its floor and the stand-in's call), and the efficiency of all threads calling at once.
void print_call_summary(const RunRecorder& runs, int all_threads, std::ostream& out);

}  // namespace bench
