// peer_bench [--grid=N1,N2,N3] [--rtols=R,...] [--sample-cells=N] [--stiff-only]: chainhost against
// its peers on one thread, at equal accuracy. For each reference tolerance, `chainhost run`
// integrates the grid of cellchain (10^5 cells by default) and `chainhost verify` measures its
// largest error against the analytic solution; then SUNDIALS CVODE (Adams, and BDF) integrates the
// same cells through the same plug-in, one integrator re-initialised for every cell, at the
// loosest tolerance that is at least as accurate: found on a sample of cells, confirmed on the
// whole grid. Then the stiff chain (k1 = 1e6, the rest near 1e-3) for CVODE BDF and for
// chainhost's stiff method, where this chainhost has one. Ends with a summary against the goal
// (chainhost ahead of every peer).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/built_plugin.hpp"
#include "bench/host_scenarios.hpp"
#include "bench/peers/chainhost_runs.hpp"
#include "bench/peers/cvode_cells.hpp"
#include "bench/peers/peer_summary.hpp"
#include "chainhost/engine/scenario.hpp"
#include "loader/plugin_library.hpp"

namespace {
namespace fs = std::filesystem;
using peers::CvodeMethod;

// Every program is measured with this floor (chainhost verify's atol / rtol, with atol set to
// rtol times it in every scenario): amounts below 1e-3 of the 100 units each cell starts with
// count by their absolute error.
constexpr double kErrorFloor = 1e-3;

// The scenario at a reference tolerance, its atol following from the floor.
chainhost::Scenario with_tolerance(chainhost::Scenario scenario, double rtol) {
    scenario.rtol = rtol;
    scenario.atol = rtol * kErrorFloor;
    return scenario;
}

// The stiff chain: species 1 decays a billion times faster than the others.
chainhost::Scenario stiff_scenario(const chain::GridExtents& grid) {
    chainhost::Scenario scenario = bench::throughput_scenario("cellchain", grid);
    scenario.host_constants = {1e6, 1e-3, 0.8, 0.75, 0.65};
    return scenario;
}

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "peer-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Tolerances from 100 times looser than the reference to 10^4 times tighter, in half-decades.
std::vector<double> ladder(double reference_rtol) {
    std::vector<double> rungs;
    for (int half_decades = 4; half_decades >= -8; --half_decades) {
        const double rtol = reference_rtol * std::pow(10.0, half_decades / 2.0);
        if (rtol >= 1e-13 && rtol <= 1e-2) rungs.push_back(rtol);
    }
    return rungs;
}

// CVODE at the loosest rung whose error on the sample is within `target`, then on every cell;
// one rung tighter if the whole grid misses it.
peers::PeerRow matched_cvode(const chainhost::Scenario& scenario, rxns_fn rxns, CvodeMethod method,
                             double reference_rtol, double target, std::int64_t stride) {
    const std::vector<double> rungs = ladder(reference_rtol);
    peers::CvodeOptions options{
        .method = method, .cell_stride = stride, .error_floor = kErrorFloor};
    std::size_t chosen = rungs.size() - 1;
    for (std::size_t r = 0; r < rungs.size(); ++r) {
        options.rtol = rungs[r];
        options.atol = rungs[r] * kErrorFloor;
        if (peers::run_cvode(scenario, rxns, options).largest_error <= target) {
            chosen = r;
            break;
        }
    }
    options.cell_stride = 1;
    peers::CvodeRun full;
    for (;;) {
        options.rtol = rungs[chosen];
        options.atol = rungs[chosen] * kErrorFloor;
        full = peers::run_cvode(scenario, rxns, options);
        if (full.largest_error <= target || chosen + 1 == rungs.size()) break;
        ++chosen;
    }
    return peers::PeerRow{.program = peers::method_name(method),
                          .rtol = options.rtol,
                          .error = full.largest_error,
                          .seconds = full.seconds,
                          .calls_per_cell = double(full.rhs_calls) / double(full.cells),
                          .steps_per_cell = double(full.steps) / double(full.cells)};
}

peers::PeerRow chainhost_row(const peers::ChainhostRun& run, double rtol) {
    return peers::PeerRow{
        .program = "chainhost", .rtol = rtol, .error = run.largest_error, .seconds = run.seconds};
}

std::optional<chain::GridExtents> parse_grid(const std::vector<int>& values) {
    if (values.size() != 3 || *std::min_element(values.begin(), values.end()) < 1) return {};
    return chain::GridExtents{values[0], values[1], values[2]};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"chainhost against SUNDIALS CVODE on one thread, at equal accuracy"};
    std::vector<int> grid_values{50, 50, 40};
    std::vector<double> rtols{1e-6, 1e-10};
    std::int64_t sample_cells = 1000;
    bool stiff_only = false;
    app.add_option("--grid", grid_values, "Cells on axes 1, 2, 3")->delimiter(',')->expected(3);
    app.add_option("--rtols", rtols, "chainhost's tolerances, one comparison each")
        ->delimiter(',')
        ->check(CLI::Range(1e-13, 1e-2));
    app.add_option("--sample-cells", sample_cells, "Cells for finding CVODE's tolerance")
        ->check(CLI::PositiveNumber);
    app.add_flag("--stiff-only", stiff_only, "Only the stiff chain");
    CLI11_PARSE(app, argc, argv);
    const auto grid = parse_grid(grid_values);
    if (!grid) {
        std::cerr << "peer_bench: --grid needs three whole numbers >= 1\n";
        return 2;
    }

    try {
        // cellchain latches the constants of its first call: each scenario gets a fresh load.
        const fs::path cellchain = bench::built_plugin("cellchain");
        const Folder work;
        const peers::ChainhostRunner chainhost(loader::executable_directory() / "chainhost",
                                               work.path);
        const std::int64_t cells = std::int64_t(grid->n1) * grid->n2 * grid->n3;
        const std::int64_t stride = std::max<std::int64_t>(1, cells / sample_cells);
        std::vector<peers::Comparison> comparisons;

        const chainhost::Scenario plain = bench::throughput_scenario("cellchain", *grid);
        // What a chainhost run costs besides integrating: the same scenario on one cell.
        const double fixed_seconds =
            chainhost
                .run("one-cell",
                     bench::scenario_json(with_tolerance(
                         bench::throughput_scenario("cellchain", {1, 1, 1}), rtols.front())))
                .seconds;
        for (const double rtol : stiff_only ? std::vector<double>{} : rtols) {
            // chainhost reads the scenario from its JSON, CVODE integrates it as it is.
            const chainhost::Scenario scenario = with_tolerance(plain, rtol);
            const loader::PluginLibrary plugin(cellchain);
            peers::Comparison c;
            c.title = "cellchain, rtol " + peers::short_number(rtol);
            const peers::ChainhostRun reference =
                chainhost.run("plain", bench::scenario_json(scenario));
            c.rows.push_back(chainhost_row(reference, rtol));
            for (const CvodeMethod method : {CvodeMethod::adams, CvodeMethod::bdf}) {
                c.rows.push_back(matched_cvode(scenario, plugin.rxns(), method, rtol,
                                               reference.largest_error, stride));
            }
            comparisons.push_back(std::move(c));
        }

        // The stiff chain at the first tolerance: CVODE BDF beside chainhost's stiff method.
        const double rtol = rtols.front();
        const chainhost::Scenario stiff_cells = with_tolerance(stiff_scenario(*grid), rtol);
        nlohmann::json stiff = bench::scenario_json(stiff_cells);
        stiff["method"] = "stiff";  // chainhost's own field: CVODE has a method of its own
        const loader::PluginLibrary plugin(cellchain);
        peers::Comparison c;
        c.title = "stiff cellchain (k1 = 1e6), rtol " + peers::short_number(rtol);
        try {
            const peers::ChainhostRun reference = chainhost.run("stiff", stiff);
            c.rows.push_back(chainhost_row(reference, rtol));
            c.rows.back().program = "chainhost stiff";
            c.rows.push_back(matched_cvode(stiff_cells, plugin.rxns(), CvodeMethod::bdf, rtol,
                                           reference.largest_error, stride));
        } catch (const peers::ChainhostError& error) {
            // A chainhost without stiff methods refuses the field; anything else is a failure.
            if (!error.rejected() ||
                std::string(error.what()).find("method") == std::string::npos) {
                throw;
            }
            c.note =
                "chainhost not measured: this chainhost refuses \"method\": \"stiff\" (it "
                "has no stiff method), and its explicit method would need some 10^9 steps "
                "a cell.\n  CVODE BDF at the same nominal tolerance alone:";
            const peers::CvodeRun run = peers::run_cvode(stiff_cells, plugin.rxns(),
                                                         {.method = CvodeMethod::bdf,
                                                          .rtol = rtol,
                                                          .atol = rtol * kErrorFloor,
                                                          .error_floor = kErrorFloor});
            c.rows.push_back(
                peers::PeerRow{.program = "CVODE BDF",
                               .rtol = rtol,
                               .error = run.largest_error,
                               .seconds = run.seconds,
                               .calls_per_cell = double(run.rhs_calls) / double(run.cells),
                               .steps_per_cell = double(run.steps) / double(run.cells)});
        }
        comparisons.push_back(std::move(c));
        peers::print_summary(comparisons, cells, kErrorFloor, fixed_seconds, std::cout);
    } catch (const std::exception& error) {
        std::cerr << "peer_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
