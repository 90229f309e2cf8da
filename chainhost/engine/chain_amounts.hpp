#pragma once

#include "loader/rxns_call.hpp"

namespace chainhost {

// A cell's amounts, its rates, the divisors: the call vocabulary's four doubles.
using loader::PerSpecies;

}  // namespace chainhost
