#pragma once

#include <filesystem>
#include <ostream>

namespace chainhost {

// `chainhost probe SCENARIO [--json]`: reads the operator of the scenario's plug-in at every
// cell through RXNS (the linear probe, probe_cell) and prints each distinct operator once, with
// the number of cells that have it and the first of them, and, when it is a chain (nothing but
// the diagonal and the band below it), the constants it implies: k_n = -A(n, n) d_n and
// y_n = A(n, n - 1) d_n / k_(n-1). With `json`, one JSON document instead of text. Returns
// kSuccess when the plug-in is linear at every cell, kVerifyFailed (after saying which probe
// failed at which cell) when it is not.
int probe_command(const std::filesystem::path& scenario, bool json, std::ostream& report);

}  // namespace chainhost
