#include "chainhost/engine/cell_integrator.hpp"

#include <algorithm>
#include <boost/numeric/odeint/stepper/controlled_runge_kutta.hpp>
#include <boost/numeric/odeint/stepper/runge_kutta_dopri5.hpp>
#include <cmath>
#include <string>

#include "chainhost/engine/rate_jacobian.hpp"
#include "chainhost/engine/step_to.hpp"
#include "chainhost/engine/stiff_advance.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {
namespace {

namespace odeint = boost::numeric::odeint;

// Above this, the fastest decay rate times the run's span means an explicit method would need
// more than some tens of thousands of steps for stability alone, whatever the tolerances.
constexpr double kStiffRateTimesSpan = 1e5;

}  // namespace

bool is_stiff(const CellRates& rates, const PerSpecies& amounts, double span, double atol) {
    const Jacobian j = rate_jacobian(rates, amounts, 0, atol);
    // Gershgorin: every eigenvalue lies within a row's sum of magnitudes.
    double fastest = 0;
    for (const PerSpecies& row : j) {
        double sum = 0;
        for (double entry : row) sum += std::abs(entry);
        fastest = std::max(fastest, sum);
    }
    return fastest * span > kStiffRateTimesSpan;
}

CellState start_cell(const CellRates& rates, const PerSpecies& initial, double span,
                     double first_interval, const IntegratorSettings& settings) {
    CellState state;
    state.amounts = initial;
    state.stiff =
        settings.method == Method::stiff ||
        (settings.method == Method::automatic && is_stiff(rates, initial, span, settings.atol));
    // The first step is a small part of an output interval; the controller grows it.
    state.step = first_interval * 1e-3;
    return state;
}

void advance_cell(const CellRates& rates, CellState& state, double from, double to,
                  const IntegratorSettings& settings, AdvanceProgress* progress) {
    if (state.stiff) {
        advance_stiff(rates, state, from, to, settings, progress);
    } else {
        using Dopri5 = odeint::runge_kutta_dopri5<PerSpecies>;
        using Controlled = odeint::controlled_runge_kutta<Dopri5>;
        Controlled stepper(Controlled::error_checker_type(settings.atol, settings.rtol));
        step_to(stepper, std::cref(rates), state.amounts, state, from, to, rates.cell(), settings,
                progress);
    }
    for (double value : state.amounts) {
        if (!std::isfinite(value)) {
            throw IntegrationError("cell " + cell_text(rates.cell()) +
                                   ": the amounts stopped being finite between time " +
                                   shortest(from) + " and time " + shortest(to));
        }
    }
}

}  // namespace chainhost
