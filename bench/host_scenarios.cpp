/*
 * Builds the scenario that the host benchmarks integrate and turns scenarios into JSON.
 * throughput_scenario fills the structure in memory, and scenario_json writes its fields out with
 * the cell values expanded. throughput_scenario_json chains the two, so a run from a file and a
 * run in memory start from the same settings.
 */
#include "bench/host_scenarios.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace bench {

chainhost::Scenario throughput_scenario(const std::string& plugin, const chain::GridExtents& grid) {
    chainhost::Scenario s;
    s.origin = s.name = "throughput scenario (" + plugin + ")";
    s.plugin = plugin;
    s.directory = std::filesystem::current_path();
    s.grid = grid;
    s.host_constants = {0.005, 0.003, 0.8, 0.75, 0.65};
    // k3 from 0.001 to 0.005 along axis 1, k4 from 0.0005 growing along axes 2 and 3
    // (fixedchain does not read them).
    std::vector<double> k3, k4;
    // Axis 1 varies fastest, so cell (i, j, k), counted from 0, lands at i + n1 * (j + n2 * k). On
    // a 50 x 50 x 40 grid, (1, 2, 0) is entry 101.
    for (int k = 0; k < grid.n3; ++k) {
        for (int j = 0; j < grid.n2; ++j) {
            for (int i = 0; i < grid.n1; ++i) {
                // The floating-point factor comes first, so the division is not an integer one.
                // With n1 = 50, i = 49 gives 0.005; with n1 = 1 the max avoids 0 / 0 and k3 is
                // 0.001.
                k3.push_back(0.001 + 0.004 * i / std::max(1, grid.n1 - 1));
                // Axis 2 adds less than 0.0001 whatever its length, but axis 3 adds 0.0002 per
                // layer without limit: 0.0078 at k = 39.
                k4.push_back(0.0005 + 0.0001 * j / std::max(1, grid.n2) + 0.0002 * k);
            }
        }
    }
    s.k3 = chainhost::CellField(std::move(k3));
    s.k4 = chainhost::CellField(std::move(k4));
    s.amounts = {100, 0, 0, 0};
    s.divisors = {1, 1, 1, 2};
    s.end_time = 2000;
    s.output_interval = 200;
    s.rtol = 1e-6;
    s.atol = 1e-9;
    s.all_cells = false;
    // Output cells count from 1: these are the two opposite corners, and on a one-cell grid the
    // same cell twice.
    s.output_cells = {{1, 1, 1}, {grid.n1, grid.n2, grid.n3}};
    // The integrator's throughput: "auto" would propagate these linear chains exactly
    // (exact_propagation_bench measures that).
    s.method = chainhost::Method::explicit_rk;
    return s;
}

nlohmann::json scenario_json(const chainhost::Scenario& s) {
    nlohmann::json k3 = nlohmann::json::array(), k4 = nlohmann::json::array();
    for (std::int64_t cell = 0; cell < s.cell_count(); ++cell) {
        k3.push_back(s.k3.at(cell));
        k4.push_back(s.k4.at(cell));
    }
    // The JSON library makes an object of a braced list when each element is a pair starting with
    // a string; other lists, such as the grid's three numbers, become arrays.
    nlohmann::json document = {
        {"plugin", s.plugin},
        {"grid", {s.grid.n1, s.grid.n2, s.grid.n3}},
        {"amounts", s.amounts},
        {"divisors", s.divisors},
        {"end_time", s.end_time},
        {"output_interval", s.output_interval},
        {"rtol", s.rtol},
        {"atol", s.atol},
        {"host_constants", s.host_constants},
        {"cell_values", {{"k3", std::move(k3)}, {"k4", std::move(k4)}}},
    };
    if (s.method == chainhost::Method::explicit_rk) document["method"] = "explicit";
    if (s.method == chainhost::Method::stiff) document["method"] = "stiff";
    // The key is left out when all cells are output, so the list is written only when it selects
    // cells.
    if (!s.all_cells) {
        nlohmann::json cells = nlohmann::json::array();
        for (const chain::CellIndex& cell : s.output_cells)
            cells.push_back({cell.i, cell.j, cell.k});
        document["output_cells"] = std::move(cells);
    }
    return document;
}

nlohmann::json throughput_scenario_json(const std::string& plugin, const chain::GridExtents& grid) {
    return scenario_json(throughput_scenario(plugin, grid));
}

}  // namespace bench
