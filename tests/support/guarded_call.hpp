#pragma once

#include "contract/guarded_array.hpp"
#include "support/rxns_call.hpp"

namespace testsupport {

using contract::GuardedArray;
using contract::GuardedInt;

// The species arrays of one call, each exactly four entries ending at a page that faults;
// amounts and divisors read-only, so a store into them faults too. args() leaves every other
// argument null.
class GuardedSpeciesCall {
   public:
    GuardedSpeciesCall(const double* amounts, const double* divisors)
        : amounts_{amounts[0], amounts[1], amounts[2], amounts[3]},
          divisors_{divisors[0], divisors[1], divisors[2], divisors[3]},
          rates_(4) {
        amounts_.read_only();
        divisors_.read_only();
    }
    GuardedSpeciesCall(const Species& amounts, const Species& divisors)
        : GuardedSpeciesCall(amounts.data(), divisors.data()) {}

    RxnsArgs args(RxnsArgs base = {}) const {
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
