#pragma once

#include <array>

#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/rxns_inputs.hpp"

namespace chainhost {

using Jacobian = std::array<PerSpecies, 4>;  // [row][column]: d rate[row] / d amount[column]

// The Jacobian of the rates at `amounts` by central differences: the plug-in is a black box, so
// each column takes two extra RXNS calls at amounts perturbed in that species alone. The step
// follows the species' own scale (never below `atol`), as exact in binary as the amount allows.
Jacobian rate_jacobian(const CellRates& rates, const PerSpecies& amounts, double time, double atol);

}  // namespace chainhost
