/*
 * Advances one stiff cell over an interval: its amounts are copied into a uBLAS vector, step_to
 * drives the Rosenbrock stepper over it, and the result is copied back. The stepper evaluates
 * StiffRates and StiffJacobian, which convert between uBLAS types and PerSpecies and go through
 * the same CellRates, so its checks cover the Jacobian's calls too.
 */
#include "chainhost/engine/stiff_advance.hpp"

#include <boost/numeric/odeint.hpp>
#include <utility>

#include "chainhost/engine/rate_jacobian.hpp"
#include "chainhost/engine/step_to.hpp"

namespace chainhost {
namespace {

namespace odeint = boost::numeric::odeint;
using Vector = boost::numeric::ublas::vector<double>;
using Matrix = boost::numeric::ublas::matrix<double>;

PerSpecies to_species(const Vector& x) { return {x[0], x[1], x[2], x[3]}; }

// The rates and their Jacobian in the types Odeint's Rosenbrock stepper works in. The plug-in
// has no time argument, so the rates do not depend on time (dfdt = 0).
struct StiffRates {
    const CellRates* rates;
    void operator()(const Vector& x, Vector& dxdt, double t) const {
        PerSpecies out{};
        (*rates)(to_species(x), out, t);
        for (int n = 0; n < 4; ++n) dxdt[n] = out[n];
    }
};
struct StiffJacobian {
    const CellRates* rates;
    // The floor of the perturbation scale: when all four amounts are zero, a positive value here
    // is what keeps the differences from dividing by zero.
    double atol;
    void operator()(const Vector& x, Matrix& jacobian, double t, Vector& dfdt) const {
        const Jacobian j = rate_jacobian(*rates, to_species(x), t, atol);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) jacobian(row, column) = j[row][column];
            dfdt[row] = 0;
        }
    }
};

}  // namespace

void advance_stiff(const CellRates& rates, CellState& state, double from, double to,
                   const IntegratorSettings& settings, AdvanceProgress* progress) {
    // The controller takes the absolute tolerance first. It is new on each call, so only
    // state.step carries the step size between intervals.
    odeint::rosenbrock4_controller<odeint::rosenbrock4<double>> stepper(settings.atol,
                                                                        settings.rtol);
    Vector x(4);
    for (int n = 0; n < 4; ++n) x[n] = state.amounts[n];
    step_to(stepper, std::make_pair(StiffRates{&rates}, StiffJacobian{&rates, settings.atol}), x,
            state, from, to, rates.cell(), settings, progress);
    // Reached only once step_to has arrived at `to`; if it throws, state.amounts keeps its values
    // at `from`, though state.steps has counted the attempts.
    state.amounts = to_species(x);
}

}  // namespace chainhost
