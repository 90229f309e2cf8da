#pragma once

#include <cstdint>

#include "chainhost/engine/integration_error.hpp"
#include "chainhost/engine/integration_method.hpp"
#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/rxns_inputs.hpp"

namespace chainhost {

struct IntegratorSettings {
    double rtol = 1e-8, atol = 1e-10;
    Method method = Method::automatic;
    std::int64_t max_steps = 1'000'000;  // step attempts per cell over the whole run
};

// What a cell carries from one output time to the next: its amounts there, the step size the
// controller last suggested, the step attempts spent so far and the method it was given.
// Nothing else, so a cell costs the same few bytes at any number of output times.
struct CellState {
    PerSpecies amounts{};
    double step = 0;
    std::int64_t steps = 0;
    bool stiff = false;
};

// Told now and then how far a long advance has gone, as a fraction of its interval.
class AdvanceProgress {
   public:
    virtual void within_interval(double fraction) = 0;

   protected:
    ~AdvanceProgress() = default;
};

// The state of a cell at the first output time, its method chosen: with Method::automatic,
// stiff when the fastest rate the Jacobian at the start allows, times the run's span, is so
// large that an explicit method would be held to tiny steps by stability alone.
CellState start_cell(const CellRates& rates, const PerSpecies& initial, double span,
                     double first_interval, const IntegratorSettings& settings);

// Advances a cell from time `from` to time `to`, landing on `to` exactly. The result depends on
// nothing but the arguments, so it is the same on any thread. Throws IntegrationError when the
// amounts stop being finite, the step size collapses or the cell's step budget runs out.
void advance_cell(const CellRates& rates, CellState& state, double from, double to,
                  const IntegratorSettings& settings, AdvanceProgress* progress);

// Whether the chain at a cell is stiff over `span`, judged from the Jacobian at `amounts`.
bool is_stiff(const CellRates& rates, const PerSpecies& amounts, double span, double atol);

}  // namespace chainhost
