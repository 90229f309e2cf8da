#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Shows every run through the display reporter chosen on the command line and keeps each
// run's user counters, so that a summary can set results of one run beside one another.
class RunRecorder : public benchmark::BenchmarkReporter {
   public:
    // `display` is not owned: the library's default display reporter lives for the program.
    explicit RunRecorder(benchmark::BenchmarkReporter* display);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // One counter of the benchmark `name` (its name without the "/real_time" and "/threads:"
    // suffixes) run on `threads` threads, one value per repetition; empty when that benchmark
    // did not run (filtered out, or failed).
    std::vector<double> values(const std::string& name, int threads,
                               const std::string& counter) const;

   private:
    benchmark::BenchmarkReporter* display_;
    std::map<std::pair<std::string, int>, std::vector<benchmark::UserCounters>> runs_;
};

}  // namespace bench
