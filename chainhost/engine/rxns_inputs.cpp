/*
 * Lays out a scenario's values as the arrays RXNS reads, and words the errors that stop a run when
 * a rate call goes wrong. The result of rxns_inputs must outlive every CellRates built on it,
 * since each keeps only a pointer to it. The refuse functions always throw; the call operator
 * picks one, testing the status first and then the rates in order.
 */
#include "chainhost/engine/rxns_inputs.hpp"

#include <string>

#include "chainhost/engine/integration_error.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {

RxnsInputs rxns_inputs(const Scenario& s) {
    RxnsInputs inputs{s.grid.n1, s.grid.n2, s.grid.n3, {}, s.host_constants, s.divisors};
    const std::int64_t cells = s.cell_count();
    inputs.cell_values.resize(std::size_t(2 * cells));
    for (std::int64_t cell = 0; cell < cells; ++cell) {
        inputs.cell_values[std::size_t(cell)] = s.k3.at(cell);
        // The k4 block starts one whole grid after the k3 block: with 6 cells, cell 2 has its k3
        // at index 2 and its k4 at index 8. A uniform field is written out in full, its one value
        // repeated.
        inputs.cell_values[std::size_t(cells + cell)] = s.k4.at(cell);
    }
    return inputs;
}

void CellRates::refuse_status(std::int32_t status, double time) const {
    throw IntegrationError("cell " + cell_text(cell_) + ": RXNS returned " +
                           std::to_string(status) + " at time " + shortest(time) +
                           " (it must return 0); the run stops here");
}

// species counts from 0 here and from 1 in the message, so index 2 is reported as rate 3.
void CellRates::refuse_unwritten(int species, double time) const {
    throw IntegrationError("cell " + cell_text(cell_) + ": RXNS returned without writing rate " +
                           std::to_string(species + 1) + " at time " + shortest(time) +
                           " (it must write all four); the run stops here");
}

void CellRates::refuse_not_finite(int species, double rate, const PerSpecies& amounts,
                                  double time) const {
    std::string given;
    for (double amount : amounts) given += (given.empty() ? "" : ", ") + shortest(amount);
    throw IntegrationError("cell " + cell_text(cell_) + ": RXNS returned rate " +
                           std::to_string(species + 1) + " = " + shortest(rate) + " at time " +
                           shortest(time) + " for the amounts " + given +
                           " (a rate must be a finite number); the run stops here");
}

}  // namespace chainhost
