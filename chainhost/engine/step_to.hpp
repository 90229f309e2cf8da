#pragma once

#include <algorithm>
#include <boost/numeric/odeint/stepper/controlled_step_result.hpp>
#include <cstdint>
#include <string>

#include "chainhost/engine/cell_integrator.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {

// Step attempts between two reports of progress within one interval.
inline constexpr std::int64_t kStepsPerReport = 512;

// Steps `x` from `from` to exactly `to` with a controlled stepper, the way Odeint's
// integrate_times does (the step is shortened to land on `to` and regrows after), counting
// every attempt against the cell's budget.
template <class Stepper, class System, class State>
void step_to(Stepper& stepper, System system, State& x, CellState& state, double from, double to,
             const chain::CellIndex& cell, const IntegratorSettings& settings,
             AdvanceProgress* progress) {
    double t = from;
    double& dt = state.step;
    std::int64_t since_report = 0;
    while (t < to) {
        if (state.steps >= settings.max_steps) {
            throw IntegrationError("cell " + cell_text(cell) + ": gave up at time " + shortest(t) +
                                   " after " + std::to_string(state.steps) +
                                   " steps, the budget of one cell (field "
                                   "\"max_steps_per_cell\"), on the way to time " +
                                   shortest(to) +
                                   (state.stiff
                                        ? ""
                                        : "; the chain may be too stiff for the explicit method "
                                          "(field \"method\": \"stiff\")"));
        }
        const double remaining = to - t;
        const bool landing = dt >= remaining;
        double trial = landing ? remaining : dt;
        ++state.steps;
        if (stepper.try_step(system, x, t, trial) == boost::numeric::odeint::success) {
            if (landing) {
                t = to;  // exactly, whatever rounding the sum had
                dt = std::max(dt, trial);
            } else {
                dt = trial;
            }
        } else {
            dt = trial;
            if (!(t + dt > t)) {
                throw IntegrationError("cell " + cell_text(cell) + ": the step size fell to " +
                                       shortest(dt) + " at time " + shortest(t) +
                                       " and could not be adjusted");
            }
        }
        if (progress && ++since_report == kStepsPerReport) {
            since_report = 0;
            progress->within_interval((t - from) / (to - from));
        }
    }
}

}  // namespace chainhost
