#pragma once

#include "rxns_call/rxns_call.hpp"

namespace chainhost {

// A cell's amounts, its rates, the divisors: the call vocabulary's four doubles.
using decaychain::PerSpecies;

}  // namespace chainhost
