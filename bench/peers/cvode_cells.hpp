#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "chainhost/engine/scenario.hpp"
#include "decaychain/rxns.h"

// SUNDIALS CVODE as a peer of chainhost: one integrator for a whole grid, re-initialised for
// every cell, evaluating the same plug-in through the same RXNS binding.
namespace peers {

enum class CvodeMethod {
    adams,  // Adams-Moulton with fixed-point iteration: the non-stiff method
    bdf,    // BDF with Newton iteration and a dense linear solver, difference-quotient Jacobian
};
std::string method_name(CvodeMethod method);

struct CvodeOptions {
    CvodeMethod method = CvodeMethod::adams;
    double rtol = 1e-6, atol = 1e-9;
    std::int64_t cell_stride = 1;  // integrate cells 0, stride, 2 stride, ...
    double error_floor = 1e-3;     // see ErrorMeter
};

struct CvodeRun {
    double seconds = 0;  // integration alone: re-initialising and stepping, not the comparison
    std::int64_t cells = 0;
    double largest_error = 0;
    std::uint64_t rhs_calls = 0;  // RXNS calls, the Jacobian's difference quotients included
    std::uint64_t steps = 0;
};

class CvodeError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Integrates the scenario's cells through every output time (CVODE's own interpolation to
// each output time, CV_NORMAL) and compares each with the analytic solution.
CvodeRun run_cvode(const chainhost::Scenario& scenario, rxns_fn rxns, const CvodeOptions& options);

}  // namespace peers
