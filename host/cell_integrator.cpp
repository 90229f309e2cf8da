/*
 * Integrates one cell's amounts with an adaptive Dormand-Prince stepper and hands the state to the
 * observer at each output time. Non-finite amounts and a stepper that cannot get on end in an
 * IntegrationError naming the cell and the last output time reached; earlier outputs have been
 * delivered by then.
 */
#include "host/cell_integrator.hpp"

#include <boost/numeric/odeint.hpp>
#include <cmath>

#include "host/text_format.hpp"

namespace host {
namespace {

namespace odeint = boost::numeric::odeint;

// Steps allowed between two output times before the cell is given up as too stiff for an
// explicit method.
constexpr int kMaxStepsPerInterval = 1'000'000;

std::string describe(const chain::CellIndex& cell) { return "cell " + cell_text(cell); }

}  // namespace

// `times` must not be empty: its first entry is read at once and is the time at which `initial`
// holds.
void integrate_cell(const CellRates& rates, const Species& initial, std::span<const double> times,
                    const Tolerances& tolerances, CellObserver& observer) {
    auto stepper = odeint::make_controlled(tolerances.atol, tolerances.rtol,
                                           odeint::runge_kutta_dopri5<Species>());
    Species amounts = initial;
    std::size_t next = 0;
    double last_time = times.front();
    // integrate_times calls this at each entry of `times`, the first included, so `next` is the
    // index into `times`. With outputs at 0, 10 and 20, a NaN first seen at 20 is reported as
    // between 10 and 20, and the observer does not get index 2.
    auto observe = [&](const Species& state, double time) {
        for (double value : state) {
            if (!std::isfinite(value)) {
                throw IntegrationError(describe(rates.cell()) +
                                       ": the amounts stopped being finite between time " +
                                       shortest(last_time) + " and time " + shortest(time));
            }
        }
        last_time = time;
        observer.at_output(next++, state);
    };
    // The first step is a small part of an output interval; the controller grows it.
    const double first_step = (times.size() > 1 ? times[1] - times[0] : 1.0) * 1e-3;
    // The step checker starts counting afresh after each observation, so the limit holds per
    // output interval, not for the whole run.
    try {
        odeint::integrate_times(stepper, rates, amounts, times.begin(), times.end(), first_step,
                                observe, odeint::max_step_checker(kMaxStepsPerInterval));
    } catch (const odeint::step_adjustment_error& error) {
        throw IntegrationError(describe(rates.cell()) +
                               ": the step size could not be adjusted after time " +
                               shortest(last_time) + " (" + error.what() + ")");
    } catch (const odeint::no_progress_error& error) {
        throw IntegrationError(describe(rates.cell()) + ": more than " +
                               std::to_string(kMaxStepsPerInterval) +
                               " steps in one output interval after time " + shortest(last_time) +
                               " (the chain is too stiff for this integrator at these tolerances)");
    }
}

}  // namespace host
