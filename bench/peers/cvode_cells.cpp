/*
 * Integrates grid cells one after another with a single CVODE integrator and measures time, work
 * and error. run_cvode points the shared CellProblem at a cell, loads the starting amounts and
 * re-initialises CVODE, which calls back into chain_rhs for the rates. The amounts at the output
 * times then go to ErrorMeter, outside the timed part. Errors from CVODE surface as CvodeError.
 */
#include "bench/peers/cvode_cells.hpp"

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include <chrono>
#include <vector>

#include "bench/peers/accuracy.hpp"
#include "chainhost/engine/output_times.hpp"
#include "chainhost/engine/rxns_inputs.hpp"

namespace peers {
namespace {

// What the right-hand side needs: the cell whose rates RXNS gives.
struct CellProblem {
    rxns_fn rxns;
    const chainhost::RxnsInputs* inputs;
    // Rewritten for each cell while CVODE keeps the same address, so the callback sees the new
    // cell without being registered again.
    chain::CellIndex cell;
};

// CVODE's callback for the derivatives. The time is ignored and 0.0 passed on, so the rates depend
// on the amounts and the cell alone. Returning 0 tells CVODE that the evaluation succeeded.
int chain_rhs(sunrealtype /*t*/, N_Vector y, N_Vector ydot, void* user_data) {
    const auto& p = *static_cast<const CellProblem*>(user_data);
    const double* amounts = N_VGetArrayPointer(y);
    chainhost::PerSpecies c{amounts[0], amounts[1], amounts[2], amounts[3]};
    chainhost::PerSpecies rates{};
    chainhost::CellRates(p.rxns, *p.inputs, p.cell)(c, rates, 0.0);
    double* out = N_VGetArrayPointer(ydot);
    for (int n = 0; n < 4; ++n) out[n] = rates[n];
    return 0;
}

// CVODE reports errors as negative flags; positive ones are warnings or notices and pass.
void check(int flag, const char* what) {
    if (flag < 0)
        throw CvodeError(std::string("CVODE: ") + what + " failed (flag " + std::to_string(flag) +
                         ")");
}
template <class T>
T* check_made(T* made, const char* what) {
    // SUNDIALS constructors signal failure with a null pointer and not with a flag.
    if (!made) throw CvodeError(std::string("CVODE: cannot make ") + what);
    return made;
}

// The SUNDIALS objects of one integrator, freed in reverse order.
class Integrator {
   public:
    Integrator(CvodeMethod method, const CvodeOptions& options, CellProblem* problem) {
        check(SUNContext_Create(nullptr, &context_), "SUNContext_Create");
        y_ = check_made(N_VNew_Serial(4, context_), "a vector");
        // The zeros only give CVodeInit a vector of the right length; each cell's amounts arrive
        // through CVodeReInit.
        N_VConst(0.0, y_);
        memory_ =
            check_made(CVodeCreate(method == CvodeMethod::adams ? CV_ADAMS : CV_BDF, context_),
                       "the integrator");
        check(CVodeInit(memory_, chain_rhs, 0.0, y_), "CVodeInit");
        check(CVodeSStolerances(memory_, options.rtol, options.atol), "CVodeSStolerances");
        // CVODE stores this address, so the problem must outlive every integration. run_cvode
        // declares it before the integrator.
        check(CVodeSetUserData(memory_, problem), "CVodeSetUserData");
        // The default limit of 500 steps for one CVode call could stop a stiff cell, or one with
        // tight tolerances, before its next output time.
        check(CVodeSetMaxNumSteps(memory_, 10'000'000), "CVodeSetMaxNumSteps");
        if (method == CvodeMethod::adams) {
            // Fixed-point iteration needs no matrix; the 0 turns off Anderson acceleration.
            nonlinear_ =
                check_made(SUNNonlinSol_FixedPoint(y_, 0, context_), "a fixed-point solver");
            check(CVodeSetNonlinearSolver(memory_, nonlinear_), "CVodeSetNonlinearSolver");
        } else {
            // No Jacobian function is set, so CVODE builds the 4 x 4 matrix from extra chain_rhs
            // calls, which it counts apart from the others.
            matrix_ = check_made(SUNDenseMatrix(4, 4, context_), "a dense matrix");
            linear_ = check_made(SUNLinSol_Dense(y_, matrix_, context_), "a dense solver");
            check(CVodeSetLinearSolver(memory_, linear_, matrix_), "CVodeSetLinearSolver");
        }
    }
    ~Integrator() {
        // The integrator goes first because it refers to the solvers and vectors, and the context
        // last because everything else was made with it.
        CVodeFree(&memory_);
        if (nonlinear_) SUNNonlinSolFree(nonlinear_);
        if (linear_) SUNLinSolFree(linear_);
        if (matrix_) SUNMatDestroy(matrix_);
        if (y_) N_VDestroy(y_);
        if (context_) SUNContext_Free(&context_);
    }
    // A copy would free the same SUNDIALS objects twice.
    Integrator(const Integrator&) = delete;
    Integrator& operator=(const Integrator&) = delete;

    void* memory() const { return memory_; }
    N_Vector y() const { return y_; }

   private:
    SUNContext context_ = nullptr;
    N_Vector y_ = nullptr;
    void* memory_ = nullptr;
    SUNNonlinearSolver nonlinear_ = nullptr;
    SUNMatrix matrix_ = nullptr;
    SUNLinearSolver linear_ = nullptr;
};

}  // namespace

std::string method_name(CvodeMethod method) {
    return method == CvodeMethod::adams ? "CVODE Adams" : "CVODE BDF";
}

CvodeRun run_cvode(const chainhost::Scenario& scenario, rxns_fn rxns, const CvodeOptions& options) {
    using Clock = std::chrono::steady_clock;
    const chainhost::RxnsInputs inputs = chainhost::rxns_inputs(scenario);
    const std::vector<double> times =
        chainhost::output_times(scenario.end_time, scenario.output_interval);
    // The cell here is a placeholder, replaced before the first evaluation.
    CellProblem problem{rxns, &inputs, {1, 1, 1}};
    Integrator integrator(options.method, options, &problem);
    void* cvode = integrator.memory();
    ErrorMeter meter(scenario, times, options.error_floor);
    // One entry per output time after the start, reused for every cell.
    std::vector<chainhost::PerSpecies> amounts(times.size() - 1);
    CvodeRun run;
    Clock::duration integrating{};
    // The stride must be at least 1 for the loop to advance. Of 100000 cells, a stride of 100
    // takes 0, 100, ..., 99900, which is 1000 cells.
    for (std::int64_t cell = 0; cell < scenario.cell_count(); cell += options.cell_stride) {
        const auto start = Clock::now();
        problem.cell = chain::cell_at_offset(cell, scenario.grid);
        double* y = N_VGetArrayPointer(integrator.y());
        for (int n = 0; n < 4; ++n) y[n] = scenario.amounts[n];
        // The amounts must be in the vector before this call, which copies them as the new start.
        // It also resets CVODE's counters, so the totals read below belong to this cell alone.
        check(CVodeReInit(cvode, times[0], integrator.y()), "CVodeReInit");
        for (std::size_t m = 1; m < times.size(); ++m) {
            sunrealtype reached = 0;
            // CV_NORMAL steps past the output time and interpolates back, and the next call goes
            // on from the internal step without a restart. The result overwrites the vector y
            // points into.
            const int flag = CVode(cvode, times[m], integrator.y(), &reached, CV_NORMAL);
            if (flag < 0) {
                throw CvodeError(method_name(options.method) + " failed in cell " +
                                 std::to_string(cell) + " before time " + std::to_string(times[m]) +
                                 " (flag " + std::to_string(flag) + ")");
            }
            amounts[m - 1] = {y[0], y[1], y[2], y[3]};
        }
        // Only set-up and stepping are timed; reading counters and comparing with the analytic
        // solution fall outside.
        integrating += Clock::now() - start;
        long steps = 0, rhs = 0, jacobian_rhs = 0;
        check(CVodeGetNumSteps(cvode, &steps), "CVodeGetNumSteps");
        check(CVodeGetNumRhsEvals(cvode, &rhs), "CVodeGetNumRhsEvals");
        // Only BDF has a linear solver to ask; for Adams the count stays 0.
        if (options.method == CvodeMethod::bdf) {
            check(CVodeGetNumLinRhsEvals(cvode, &jacobian_rhs), "CVodeGetNumLinRhsEvals");
        }
        run.steps += std::uint64_t(steps);
        // With 300 ordinary evaluations and 5 Jacobians of 4 evaluations each, a cell adds 320
        // calls.
        run.rhs_calls += std::uint64_t(rhs + jacobian_rhs);
        meter.add_cell(cell, amounts);
        ++run.cells;
    }
    run.seconds = std::chrono::duration<double>(integrating).count();
    run.largest_error = meter.largest();
    return run;
}

}  // namespace peers
