#pragma once

#include "chainhost/engine/cell_integrator.hpp"

namespace chainhost {

// advance_cell for a stiff cell: Odeint's controlled Rosenbrock 4(3) stepper, its Jacobian
// from extra RXNS calls at perturbed amounts. A translation unit of its own because Boost
// 1.74's uBLAS, which that stepper works in, still uses allocator members C++20 removed; it
// is compiled as C++17.
void advance_stiff(const CellRates& rates, CellState& state, double from, double to,
                   const IntegratorSettings& settings, AdvanceProgress* progress);

}  // namespace chainhost
