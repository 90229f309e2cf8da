/*
 * Gives one cell's chain constants: the scenario's chain_constants for every cell where set,
 * otherwise host_constants joined with that cell's k3 and k4.
 */
#include "chainhost/engine/scenario.hpp"

namespace chainhost {

chain::ChainConstants Scenario::constants_at(std::int64_t cell) const {
    if (chain_constants) return *chain_constants;
    return {.k1 = host_constants[0],
            .k2 = host_constants[1],
            .k3 = k3.at(cell),
            .k4 = k4.at(cell),
            .y2 = host_constants[2],
            .y3 = host_constants[3],
            .y4 = host_constants[4]};
}

}  // namespace chainhost
