/*
 * Passes each reporter callback on to the display reporter and, on the way, files the counters of
 * successful runs under benchmark name and thread count, where values() finds them once the
 * benchmarks have run.
 */
#include "bench/run_recorder.hpp"

namespace bench {

RunRecorder::RunRecorder(benchmark::BenchmarkReporter* display) : display_(display) {}

bool RunRecorder::ReportContext(const Context& context) { return display_->ReportContext(context); }

void RunRecorder::ReportRuns(const std::vector<Run>& runs) {
    display_->ReportRuns(runs);
    for (const Run& run : runs) {
        // The library also reports aggregates such as mean and median as runs; keeping them would
        // mix them with the repetitions.
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        runs_[{run.run_name.function_name, static_cast<int>(run.threads)}].push_back(run.counters);
    }
}

void RunRecorder::Finalize() { display_->Finalize(); }

std::vector<double> RunRecorder::values(const std::string& name, int threads,
                                        const std::string& counter) const {
    std::vector<double> values;
    const auto found = runs_.find({name, threads});
    if (found == runs_.end()) return values;
    for (const benchmark::UserCounters& counters : found->second) {
        const auto value = counters.find(counter);
        if (value != counters.end()) values.push_back(value->second.value);
    }
    return values;
}

}  // namespace bench
