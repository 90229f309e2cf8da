#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chain/cell_values.hpp"
#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/scenario.hpp"
#include "decaychain/rxns.h"
#include "rxns_call/rxns_call.hpp"

namespace chainhost {

// The arrays this host passes to RXNS, built once per run and shared read-only by every
// cell's calls on every thread.
struct RxnsInputs {
    std::int32_t n1, n2, n3;
    std::vector<double> cell_values;  // (n1, n2, n3, 2): k3 block, then k4 block
    std::array<double, 5> host_constants;
    PerSpecies divisors;
};

RxnsInputs rxns_inputs(const Scenario& scenario);

// Stored in every rate before each call: a NaN whose payload no arithmetic on the amounts
// produces, so a rate that still holds it afterwards was never written. Without it the host
// would integrate whatever the integrator's memory held there, differently from run to run.
inline constexpr std::uint64_t kUnwrittenRate = 0x7FF8'0000'DEAD'0004;

// dc/dt at one cell: the rates RXNS returns for the amounts c there. What odeint integrates.
class CellRates {
   public:
    CellRates(rxns_fn rxns, const RxnsInputs& inputs, chain::CellIndex cell)
        : rxns_(rxns), inputs_(&inputs), cell_(cell) {}

    // The contract has RXNS return 0 and write all four rates, each a finite number, for
    // finite amounts; anything else stops the run (IntegrationError naming RXNS, the cell, the
    // time and the value or the rate), since the rates it left cannot be trusted. Every
    // method's every call comes through here, the Jacobian's included.
    void operator()(const PerSpecies& amounts, PerSpecies& rates, double time) const {
        // Arguments 1, 2, 8 and 9 mean nothing to the plug-ins; a host passes valid
        // references all the same. Extents go in reverse axis order.
        static constexpr std::int32_t kNothing = 0;
        // Field by field rather than with designators: this header is also compiled as C++17
        // (stiff_advance.cpp).
        decaychain::RxnsCall call;
        call.host_arg_1 = call.host_arg_2 = &kNothing;
        call.cell_index_1 = &cell_.i;
        call.cell_index_2 = &cell_.j;
        call.cell_index_3 = &cell_.k;
        call.amounts = amounts.data();
        call.rates = rates.data();
        call.host_arg_8 = call.host_arg_9 = &kNothing;
        call.divisors = inputs_->divisors.data();
        call.host_constants = inputs_->host_constants.data();
        call.grid_extent_3 = &inputs_->n3;
        call.grid_extent_2 = &inputs_->n2;
        call.grid_extent_1 = &inputs_->n1;
        call.cell_values = inputs_->cell_values.data();
        for (double& rate : rates) std::memcpy(&rate, &kUnwrittenRate, sizeof rate);
        const std::int32_t status = call.call(rxns_);
        if (status != 0) refuse_status(status, time);
        for (int n = 0; n < 4; ++n) {
            // One test on the usual path: the unwritten marker is not finite either.
            if (std::isfinite(rates[std::size_t(n)])) continue;
            std::uint64_t bits = 0;
            std::memcpy(&bits, &rates[std::size_t(n)], sizeof bits);
            if (bits == kUnwrittenRate) refuse_unwritten(n, time);
            // Amounts that are not finite themselves are the integration's failure, which
            // the cell integrator reports once the interval is done.
            if (all_finite(amounts)) refuse_not_finite(n, rates[std::size_t(n)], amounts, time);
        }
    }

    const chain::CellIndex& cell() const { return cell_; }

   private:
    [[noreturn]] void refuse_status(std::int32_t status, double time) const;
    [[noreturn]] void refuse_unwritten(int species, double time) const;
    [[noreturn]] void refuse_not_finite(int species, double rate, const PerSpecies& amounts,
                                        double time) const;
    static bool all_finite(const PerSpecies& amounts) {
        for (double value : amounts) {
            if (!std::isfinite(value)) return false;
        }
        return true;
    }
    rxns_fn rxns_;
    const RxnsInputs* inputs_;
    chain::CellIndex cell_;
};

}  // namespace chainhost
