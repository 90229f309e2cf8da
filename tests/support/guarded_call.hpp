#pragma once

#include <span>

#include "contract/guarded_array.hpp"
#include "support/rxns_call.hpp"

namespace testsupport {

using contract::GuardedArray;
using contract::GuardedInt;

// The species arrays of one call, each exactly four entries ending at a page that faults;
// amounts and divisors read-only, so a store into them faults too. args() leaves every other
// argument as the caller set it (null by default).
class GuardedSpeciesCall {
   public:
    GuardedSpeciesCall(const double* amounts, const double* divisors)
        : amounts_(contract::read_only_copy<double>(std::span<const double, 4>(amounts, 4))),
          divisors_(contract::read_only_copy<double>(std::span<const double, 4>(divisors, 4))),
          rates_(4) {}
    GuardedSpeciesCall(const PerSpecies& amounts, const PerSpecies& divisors)
        : GuardedSpeciesCall(amounts.data(), divisors.data()) {}

    decaychain::RxnsCall args(decaychain::RxnsCall base = {}) const {
        base.amounts = amounts_.data();
        base.divisors = divisors_.data();
        base.rates = rates_.data();
        return base;
    }
    const GuardedArray<double>& rates() const { return rates_; }

   private:
    GuardedArray<double> amounts_, divisors_, rates_;
};

}  // namespace testsupport
