#pragma once

#include <cstdint>

#include "bench/host_grid.hpp"
#include "decaychain/rxns.h"
#include "rxns_call/rxns_call.hpp"

// One sweep = one RXNS evaluation at every cell of a HostGrid, axis 1 fastest.
namespace bench {

// As a host calls a bound RXNS: every argument by reference, the cell indices being the
// host's own loop variables, whose addresses it hands over.
inline void sweep_plugin(rxns_fn rxns, HostGrid& g) {
    double* amounts = g.amounts;
    double* divisors = g.divisors;
    double* rates = g.rates;
    for (std::int32_t k = 1; k <= g.n3; ++k) {
        for (std::int32_t j = 1; j <= g.n2; ++j) {
            for (std::int32_t i = 1; i <= g.n1; ++i) {
                decaychain::RxnsCall{&g.host_arg_1,
                                     &g.host_arg_2,
                                     &i,
                                     &j,
                                     &k,
                                     amounts,
                                     rates,
                                     &g.host_arg_8,
                                     &g.host_arg_9,
                                     divisors,
                                     g.host_constants.data(),
                                     &g.n3,
                                     &g.n2,
                                     &g.n1,
                                     g.cell_values}
                    .call(rxns);
                amounts += HostGrid::kSpecies;
                divisors += HostGrid::kSpecies;
                rates += HostGrid::kSpecies;
            }
        }
    }
}

}  // namespace bench
