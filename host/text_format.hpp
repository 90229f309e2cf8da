#pragma once

#include <string>

#include "chain/cell_values.hpp"

namespace host {

// The shortest decimal that reads back as the same double ("0.3", "1e-10").
std::string shortest(double value);

// 17 significant digits, as in the CSV files.
std::string full_precision(double value);

// "(i, j, k)", indices from 1.
std::string cell_text(const chain::CellIndex& cell);

}  // namespace host
