#pragma once

#include <span>
#include <stdexcept>

#include "host/rxns_inputs.hpp"
#include "host/amounts.hpp"

namespace host {

// A cell whose integration could not go on; the message says which cell, when and why.
class IntegrationError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

struct Tolerances {
    double rtol, atol;
};

// Receives the amounts at each output time, in order; time_index counts from 0.
class CellObserver {
   public:
    virtual void at_output(std::size_t time_index, const Species& amounts) = 0;

   protected:
    ~CellObserver() = default;
};

// Integrates one cell from `initial` at times[0] through every output time with the
// controlled Dormand-Prince 5(4) stepper, landing on each output time exactly. The result
// depends on nothing but the arguments, so it is the same on any thread.
void integrate_cell(const CellRates& rates, const Species& initial, std::span<const double> times,
                    const Tolerances& tolerances, CellObserver& observer);

}  // namespace host
