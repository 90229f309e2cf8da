#pragma once

#include "chainhost/engine/scenario.hpp"

namespace chainhost {

// The largest error against the analytic solution that a plug-in returning zero rates would
// make on this scenario (its amounts would stay at their start), measured as verify measures.
// Cells with the same constants are judged once.
double zero_rates_error(const Scenario& scenario);

// verify can judge a tolerance only if the scenario tells a plug-in that does nothing from
// the chain: the error a zero-rate plug-in would make must be at least ten times the
// tolerance, and atol / rtol (the floor errors are measured against) finite. Otherwise an
// InputError says why and what to change.
void check_scenario_can_judge(const Scenario& scenario, double tolerance);

}  // namespace chainhost
