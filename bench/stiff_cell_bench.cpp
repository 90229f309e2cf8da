// stiff_cell_bench: one stiff cell through cellchain as chainhost integrates it (k1 = 1e6, the
// other rates near 1e-3, output every 0.5 up to 3000, 6001 output times), each method: the
// time of the run and its largest relative error against the analytic solution (counter
// "largest_error"). "auto" propagates the cell exactly (cellchain passes the linear probe);
// "stiff" is the Rosenbrock method "auto" chose for this cell before the exact mode;
// "explicit" is held to tiny steps by stability and stops at its step budget (reported as
// error -1).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/built_plugin.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "loader/plugin_library.hpp"

namespace {

chainhost::Scenario stiff_scenario(chainhost::Method method, double rtol) {
    chainhost::Scenario s;
    s.origin = s.name = "bench";
    s.plugin = "cellchain";
    s.host_constants = {1e6, 1e-3, 0.8, 0.75, 0.65};
    s.k3 = chainhost::CellField({1.2e-3});
    s.k4 = chainhost::CellField({0.9e-3});
    s.amounts = {100, 0, 0, 0};
    s.divisors = {1, 1, 1, 1};
    s.end_time = 3000;
    s.output_interval = 0.5;
    s.rtol = rtol;
    s.atol = 1e-12;
    s.method = method;
    s.max_steps_per_cell = 2'000'000;
    return s;
}

void StiffCell(benchmark::State& state, chainhost::Method method, double rtol) {
    const chainhost::Scenario s = stiff_scenario(method, rtol);
    const loader::PluginLibrary plugin(bench::built_plugin(s.plugin));
    chainhost::IntegrationOptions options;
    options.compare_with_analytic = true;
    double error = 0;
    for (auto _ : state) {
        try {
            const chainhost::IntegrationResult result =
                chainhost::integrate_grid(s, plugin.rxns(), options);
            error = result.largest_error->relative;
        } catch (const chainhost::IntegrationError&) {
            error = -1;
        }
    }
    state.counters["largest_error"] = error;
}
BENCHMARK_CAPTURE(StiffCell, auto_rtol_1e - 8, chainhost::Method::automatic, 1e-8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StiffCell, auto_rtol_1e - 10, chainhost::Method::automatic, 1e-10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StiffCell, stiff_rtol_1e - 8, chainhost::Method::stiff, 1e-8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StiffCell, stiff_rtol_1e - 10, chainhost::Method::stiff, 1e-10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StiffCell, explicit_rtol_1e - 8, chainhost::Method::explicit_rk, 1e-8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
