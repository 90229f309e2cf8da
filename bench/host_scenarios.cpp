#include "bench/host_scenarios.hpp"

#include <algorithm>
#include <filesystem>

namespace bench {

nlohmann::json throughput_scenario_json(const std::string& plugin, const chain::GridExtents& grid) {
    nlohmann::json scenario = {
        {"plugin", plugin},
        {"grid", {grid.n1, grid.n2, grid.n3}},
        {"amounts", {100, 0, 0, 0}},
        {"divisors", {1, 1, 1, 2}},
        {"end_time", 2000},
        {"output_interval", 200},
        {"rtol", 1e-6},
        {"atol", 1e-9},
        {"output_cells", {{1, 1, 1}, {grid.n1, grid.n2, grid.n3}}},
        {"host_constants", {0.005, 0.003, 0.8, 0.75, 0.65}},
    };
    // k3 from 0.001 to 0.005 along axis 1, k4 from 0.0005 growing along axes 2 and 3
    // (fixedchain does not read them).
    nlohmann::json k3 = nlohmann::json::array(), k4 = nlohmann::json::array();
    for (int k = 0; k < grid.n3; ++k) {
        for (int j = 0; j < grid.n2; ++j) {
            for (int i = 0; i < grid.n1; ++i) {
                k3.push_back(0.001 + 0.004 * i / std::max(1, grid.n1 - 1));
                k4.push_back(0.0005 + 0.0001 * j / std::max(1, grid.n2) + 0.0002 * k);
            }
        }
    }
    scenario["cell_values"] = {{"k3", std::move(k3)}, {"k4", std::move(k4)}};
    return scenario;
}

host::Scenario throughput_scenario(const std::string& plugin, const chain::GridExtents& grid) {
    return host::scenario_from_json(throughput_scenario_json(plugin, grid),
                                    "throughput scenario (" + plugin + ")",
                                    std::filesystem::current_path());
}

}  // namespace bench
