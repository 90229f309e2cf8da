#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "chainhost/engine/integration_method.hpp"

namespace chainhost {

// The chainhost commands. Each returns its exit status (exit_status.hpp); a problem
// with the input is thrown as an InputError before anything is written, and a failure during
// the run as another exception, after which no output is half-written.

// Integrates the scenario and writes concentrations.csv, totals.csv and chain.png into `out`,
// and chain.svg with `svg` or when the scenario's "plot" asks for it. `wait_for_folder`: when
// another run holds `out`, wait for it rather than fail (--no-wait).
int run_command(const std::filesystem::path& scenario, const std::filesystem::path& out,
                int threads, bool svg, bool wait_for_folder, std::ostream& report);

// Integrates the scenario and compares every value with the analytic solution. `method`, when
// given, replaces the scenario's; with "explicit" or "stiff" every value is also compared with
// the exact propagation of the operator the linear probe reads, when the plug-in passes it,
// and both errors must be within the tolerance.
int verify_command(const std::filesystem::path& scenario, double tolerance, int threads,
                   std::optional<Method> method, std::ostream& report);

// Runs the built-in scenarios, prints a table for each, writes their outputs under `out`.
int demo_command(const std::filesystem::path& out, double tolerance, int threads, bool svg,
                 bool wait_for_folder, std::ostream& report);

}  // namespace chainhost
