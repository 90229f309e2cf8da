#pragma once

#include <vector>

#include "rxnscheck/check.hpp"

namespace rxnscheck {

// The checks, by what they look at; all_checks() runs them in this order.
std::vector<Check> file_checks();         // load, exports, load-code
std::vector<Check> call_checks();         // calls of any plug-in of the contract
std::vector<Check> cell_checks();         // the latch and per-cell values of a cell-model plug-in
std::vector<Check> range_checks();        // the rate law over every binade, drawn from --seed
std::vector<Check> side_effect_checks();  // threads, heap, files and time a plug-in must not take
std::vector<Check> unused_argument_checks();  // what the model must ignore, given and filled
std::vector<Check> changing_cell_checks();    // cell values a host updates between steps
std::vector<Check> long_run_checks();         // millions of calls in one load
std::vector<Check> race_checks();             // threads released together

}  // namespace rxnscheck
