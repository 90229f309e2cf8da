#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "chain/cell_values.hpp"
#include "chain/chain_constants.hpp"
#include "rxnscheck/check.hpp"
#include "rxnscheck/guarded_host.hpp"

namespace rxnscheck {

// One call of RXNS as a check made it, every argument by value (null ones absent), and the
// constants the rate law computes its expected bits with: what `--replay-out` writes and
// `--replay` makes again. The file is text, one argument a line, doubles as hexadecimal
// floating-point literals (NaN as its bit pattern), so that it holds exactly the bits:
//
//   rxnscheck replay 1
//   check rate-law
//   model fixed
//   law 0x1.47ae147ae147bp-8 ... (k1 k2 k3 k4 y2 y3 y4) | law none
//   amounts A1 A2 A3 A4
//   divisors D1 D2 D3 D4
//   cell I J K | cell null
//   extents N1 N2 N3 | extents null
//   host_constants H1 .. H5 | host_constants null
//   cell_values COUNT V1 .. VCOUNT | cell_values null
//   host_arg_1 VALUE | host_arg_1 null     (likewise host_arg_2, host_arg_8, host_arg_9)
struct ReplayCall {
    std::string check;
    Model model = Model::fixed;
    std::optional<chain::ChainConstants> law;
    PerSpecies amounts{}, divisors{};
    std::optional<chain::CellIndex> cell;
    std::optional<chain::GridExtents> extents;
    std::optional<HostConstants> host_constants;
    std::optional<std::vector<double>> cell_values;
    std::optional<std::int32_t> host_arg_1, host_arg_2, host_arg_8, host_arg_9;
};

// The most cell values a replay file holds: a grid of a million cells.
inline constexpr std::int64_t kMostReplayCellValues = 2 * (std::int64_t{1} << 20);

// The call as a check made it, read through its pointers; `grid` says how many cell values
// it was given. Nothing when they are more than a replay file holds.
std::optional<ReplayCall> replay_of(const char* check, const Target& target,
                                    const decaychain::RxnsCall& call,
                                    const chain::GridExtents& grid,
                                    const std::optional<chain::ChainConstants>& law);

// Writes the call to target.replay_out, whole or not at all, if that is set and this process
// has written none yet: a check calls it with its first failing call.
void record_failing_call(const Target& target, const ReplayCall& call);

std::string replay_text(const ReplayCall& call);
// Throws std::runtime_error naming `file` and the line at fault.
ReplayCall parse_replay(std::string_view text, const std::string& file);

// "0x1.8000000000000p+0", "-0x0.0000000000001p-1022", "0x0p+0", "inf", "nan:0x7ff8000000000000".
std::string hex_float(double value);

// `rxnscheck PLUGIN --replay FILE`: the call made in this process, the rates and the rate
// law's bits printed. Exit status 0 when it returned 0 with the law's bits (or no law to hold
// it to), 1 when not, 2 when the file cannot be read or is malformed, or the plug-in will not
// load.
int replay_call(const std::filesystem::path& plugin, const std::filesystem::path& file,
                std::ostream& out);

}  // namespace rxnscheck
