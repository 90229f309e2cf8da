// stiff_cell_bench: one stiff cell through cellchain as chainhost integrates it (k1 = 1e6, the
// other rates near 1e-3, output every 0.5 up to 3000, 6001 output times), each method: the
// time of the run and its largest relative error against the analytic solution (counter
// "largest_error"), "steps" the step attempts it took. "auto" chooses the stiff method by
// itself; "explicit" is held to tiny steps by stability and stops at its step budget
// (reported as error -1).
#include <benchmark/benchmark.h>

#include <string>

#include "chainhost/engine/grid_integration.hpp"
#include "chainhost/app/json_document.hpp"
#include "chainhost/app/session.hpp"
#include "chainhost/engine/text_format.hpp"

namespace {

host::Scenario stiff_scenario(const std::string& method, double rtol) {
    const std::string text = R"({"plugin": "cellchain", "grid": [1, 1, 1],
      "host_constants": [1e6, 1e-3, 0.8, 0.75, 0.65], "cell_values": {"k3": 1.2e-3, "k4": 0.9e-3},
      "amounts": [100, 0, 0, 0], "divisors": [1, 1, 1, 1], "end_time": 3000,
      "output_interval": 0.5, "rtol": )" + host::shortest(rtol) + R"(, "atol": 1e-12,
      "method": ")" + method + R"(", "max_steps_per_cell": 2000000})";
    return host::scenario_from_json(host::parse_json_document(text, "bench"), "bench", ".");
}

void StiffCell(benchmark::State& state, const std::string& method, double rtol) {
    const host::Scenario s = stiff_scenario(method, rtol);
    const loader::PluginLibrary plugin = host::load_fresh_plugin(s);
    host::RunOptions options;
    options.compare_with_analytic = true;
    double error = 0;
    for (auto _ : state) {
        try {
            const host::RunResult result = host::run_chain(s, plugin.rxns(), options);
            error = result.largest_error->relative;
        } catch (const host::IntegrationError&) {
            error = -1;
        }
    }
    state.counters["largest_error"] = error;
}
BENCHMARK_CAPTURE(StiffCell, auto_rtol_1e-8, std::string("auto"), 1e-8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StiffCell, auto_rtol_1e-10, std::string("auto"), 1e-10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StiffCell, explicit_rtol_1e-8, std::string("explicit"), 1e-8)
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
