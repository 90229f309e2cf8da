#pragma once

#include <string>

#include "chain/cell_values.hpp"

namespace chainhost {

// The shortest decimal that reads back as the same double ("0.3", "1e-10").
std::string shortest(double value);

// 17 significant digits, as in the CSV files.
std::string full_precision(double value);

// A run time for people: "0.42 ms", "38 ms", "760 ms", "2.5 s".
std::string duration_text(double seconds);

// A size for people: "1.5 GB".
std::string gigabytes(double bytes);

// "(i, j, k)", indices from 1.
std::string cell_text(const chain::CellIndex& cell);

}  // namespace chainhost
