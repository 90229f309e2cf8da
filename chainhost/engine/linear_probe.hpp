#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/rxns_inputs.hpp"

namespace chainhost {

// The operator of a linear plug-in at one cell: rates = A amounts. [row][column].
using RateMatrix = std::array<PerSpecies, 4>;

// RXNS calls the probe makes at each cell: zero amounts, the four unit amounts, the initial
// amounts, two seeded amount vectors and the initial amounts again.
inline constexpr int kProbeCallsPerCell = 9;

// The largest |rate - (A c)_n| the probe lets through, relative to (|A| |c|)_n: 16 units of
// roundoff (2^-53 each). The chain's rate law, r_n = (L_{n-1} y_n - L_n) / d_n with
// L_n = c_n k_n, rounds at most four times (two products, a difference, a division), reading A
// from the unit amounts rounds each entry at most twice, and the host's four-term A c at most
// four times: together under 10 u (|A| |c|)_n, so 16 u leaves room and no more.
inline constexpr double kProbeRelativeAllowance = 16 * 0x1p-53;
// Added to it, for values whose arithmetic underflowed: the smallest normal double.
inline constexpr double kProbeAbsoluteAllowance = 0x1p-1022;

// The probe that found a plug-in not linear at a cell, and what it saw there.
struct ProbeFailure {
    std::string probe;   // "zero amounts", "initial amounts", "repeated call", ...
    std::string detail;  // "rate 1 is -1e+04 where A c is -100 (allowed difference 1.8e-13)"
};

struct CellProbe {
    RateMatrix operator_matrix{};         // meaningful only when it passed
    std::optional<ProbeFailure> failure;  // empty: linear at this cell
};

// Reads the operator at a cell through RXNS and checks that the rates are that operator
// applied to the amounts:
//   - at zero amounts every rate is exactly zero;
//   - column m of A is the rates at unit amount m (one unit of species m, none of the others);
//   - at the initial amounts and at two amount vectors spread over six and ten decades around
//     them (seeded by the cell's offset, so the same on every run and thread), every rate is
//     (A c)_n within kProbeRelativeAllowance (|A| |c|)_n + kProbeAbsoluteAllowance;
//   - a second call at the initial amounts returns the same bits.
// kProbeCallsPerCell calls at time `time` (for messages). A call that CellRates refuses (RXNS
// reports failure, leaves a rate unwritten or returns one that is not a finite number) stops
// the run with its IntegrationError.
CellProbe probe_cell(const CellRates& rates, std::int64_t cell_offset, const PerSpecies& initial,
                     double time);

// "probe \"initial amounts\" failed at cell (1, 1, 1): rate 1 is ..."
std::string probe_failure_text(const ProbeFailure& failure, const chain::CellIndex& cell);

}  // namespace chainhost
