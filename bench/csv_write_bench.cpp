// csv_write_bench: how fast chainhost formats concentrations.csv, on one core. The writer gets
// the amounts of a 100 x 100 x 10 grid at a few output times (values spread over fifteen
// decades, as a decaying chain's are) and hands its buffers to a sink that only counts them,
// so the figure is the formatting alone: bytes per second of CSV text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "chainhost/csv/csv_output.hpp"
#include "chainhost/engine/scenario.hpp"

namespace {

class CountingSink final : public chainhost::ByteSink {
   public:
    void write(std::string_view bytes) override {
        benchmark::DoNotOptimize(bytes.data());
        total += bytes.size();
    }
    std::size_t total = 0;
};

// A valid cellchain scenario, every cell an output cell (the writer reads its grid and cells).
chainhost::Scenario grid_scenario() {
    chainhost::Scenario s;
    s.origin = s.name = "bench";
    s.plugin = "cellchain";
    s.grid = {100, 100, 10};
    s.host_constants = {0.005, 0.003, 0.8, 0.75, 0.65};
    s.k3 = chainhost::CellField({0.002});
    s.k4 = chainhost::CellField({0.001});
    s.amounts = {100, 0, 0, 0};
    s.divisors = {1, 1, 1, 1};
    s.end_time = 3000;
    s.output_interval = 100;
    s.rtol = 1e-10;
    s.atol = 1e-12;
    return s;
}

void ConcentrationsCsv(benchmark::State& state) {
    const chainhost::Scenario s = grid_scenario();
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> decades(-13, 2), mantissa(1, 10);
    std::vector<chainhost::CellState> states(std::size_t(s.cell_count()));
    for (chainhost::CellState& cell : states) {
        for (double& amount : cell.amounts)
            amount = mantissa(random) * std::pow(10.0, decades(random));
    }
    const chainhost::CellAmounts cells(states);
    const chainhost::PerSpecies totals{1, 2, 3, 4};
    CountingSink concentrations, discarded;
    double time = 0;
    for (auto _ : state) {
        chainhost::RunCsvWriter writer(s, concentrations, discarded);
        for (int m = 0; m < 4; ++m) writer.at_time(std::size_t(m), time += 0.5, cells, totals);
        writer.finish();
    }
    state.SetBytesProcessed(std::int64_t(concentrations.total));
    state.counters["rows"] = benchmark::Counter(
        double(state.iterations()) * 4 * double(states.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(ConcentrationsCsv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
