#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "chain/cell_values.hpp"
#include "chain/rxns.h"
#include "loader/rxns_call.hpp"
#include "host/scenario.hpp"
#include "host/amounts.hpp"

namespace host {

// The arrays this host passes to RXNS, built once per run and shared read-only by every
// cell's calls on every thread.
struct RxnsInputs {
    std::int32_t n1, n2, n3;
    std::vector<double> cell_values;  // (n1, n2, n3, 2): k3 block, then k4 block
    std::array<double, 5> host_constants;
    Species divisors;
};

RxnsInputs rxns_inputs(const Scenario& scenario);

// dc/dt at one cell: the rates RXNS returns for the amounts c there. What odeint integrates.
class CellRates {
   public:
    CellRates(rxns_fn rxns, const RxnsInputs& inputs, chain::CellIndex cell)
        : rxns_(rxns), inputs_(&inputs), cell_(cell) {}

    void operator()(const Species& amounts, Species& rates, double /*time*/) const {
        // Arguments 1, 2, 8 and 9 mean nothing to the plug-ins; a host passes valid
        // references all the same. Extents go in reverse axis order.
        static constexpr std::int32_t kNothing = 0;
        loader::RxnsCall{.host_arg_1 = &kNothing, .host_arg_2 = &kNothing,
                         .cell_index_1 = &cell_.i, .cell_index_2 = &cell_.j,
                         .cell_index_3 = &cell_.k, .amounts = amounts.data(),
                         .rates = rates.data(), .host_arg_8 = &kNothing, .host_arg_9 = &kNothing,
                         .divisors = inputs_->divisors.data(),
                         .host_constants = inputs_->host_constants.data(),
                         .grid_extent_3 = &inputs_->n3, .grid_extent_2 = &inputs_->n2,
                         .grid_extent_1 = &inputs_->n1, .cell_values = inputs_->cell_values.data()}
            .call(rxns_);
    }

    const chain::CellIndex& cell() const { return cell_; }

   private:
    rxns_fn rxns_;
    const RxnsInputs* inputs_;
    chain::CellIndex cell_;
};

}  // namespace host
