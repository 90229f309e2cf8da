#include "chainhost/app/demo_scenarios.hpp"

#include <cstdint>
#include <vector>

#include "chainhost/engine/text_format.hpp"
#include "fixedchain/builtin_constants.hpp"

namespace chainhost {
namespace {

std::string json_array(const std::vector<double>& values) {
    std::string text = "[";
    for (std::size_t n = 0; n < values.size(); ++n) {
        text += (n ? ", " : "") + shortest(values[n]);
    }
    return text + "]";
}

// fixedchain's built-in constants (single-precision values widened to double), each written
// as the shortest decimal that reads back as that double, so that verify compares against
// the chain the plug-in computes.
std::string fixedchain_json() {
    const chain::ChainConstants& k = fixedchain::kBuiltinConstants;
    return R"({
  "plugin": "fixedchain",
  "grid": [1, 1, 1],
  "chain_constants": {"k1": )" +
           shortest(k.k1) + R"(, "k2": )" + shortest(k.k2) + R"(,
                      "k3": )" +
           shortest(k.k3) + R"(, "k4": )" + shortest(k.k4) + R"(,
                      "y2": )" +
           shortest(k.y2) + R"(, "y3": )" + shortest(k.y3) + R"(, "y4": )" + shortest(k.y4) + R"(},
  "amounts": [100, 0, 0, 0],
  "divisors": [1, 1, 1, 1],
  "end_time": 6000,
  "output_interval": 50,
  "rtol": 1e-10,
  "atol": 1e-12,
  "output_cells": "all"
}
)";
}

std::string cellchain_json() {
    constexpr int n1 = 20, n2 = 20, n3 = 5;
    std::vector<double> k3, k4;
    for (int k = 1; k <= n3; ++k) {
        for (int j = 1; j <= n2; ++j) {
            for (int i = 1; i <= n1; ++i) {
                // k3 runs from 0.001 to 0.0048 along axis 1 and equals k2 = 0.003 at i = 11;
                // k4 grows along axes 2 and 3.
                k3.push_back((10 + 2 * (i - 1)) / 10000.0);
                k4.push_back((4 + (j - 1) + 2 * (k - 1)) / 10000.0);
            }
        }
    }
    return std::string(R"({
  "plugin": "cellchain",
  "grid": [20, 20, 5],
  "host_constants": [0.005, 0.003, 0.8, 0.75, 0.65],
  "cell_values": {
    "k3": )") +
           json_array(k3) + R"(,
    "k4": )" +
           json_array(k4) + R"(
  },
  "amounts": [100, 0, 0, 0],
  "divisors": [1, 1, 1, 2],
  "end_time": 4000,
  "output_interval": 50,
  "rtol": 1e-10,
  "atol": 1e-12,
  "output_cells": [[1, 1, 1], [11, 1, 1], [11, 10, 3], [20, 20, 5], [5, 15, 2]]
}
)";
}

}  // namespace

std::vector<DemoScenario> demo_scenarios() {
    return {
        {"fixedchain", "fixedchain, one cell from 100 units of species 1", fixedchain_json()},
        {"cellchain",
         "cellchain, 20 x 20 x 5 cells of 100 units of species 1, k3 and k4 varying by cell",
         cellchain_json()},
    };
}

}  // namespace chainhost
