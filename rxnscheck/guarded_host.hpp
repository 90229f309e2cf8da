#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/cell_values.hpp"
#include "chain/chain_constants.hpp"
#include "contract/guarded_array.hpp"
#include "rxns_call/rxns_call.hpp"
#include "rxnscheck/check.hpp"
#include "rxnscheck/generated_inputs.hpp"

namespace rxnscheck {

using HostConstants = std::array<double, 5>;  // k1 k2 y2 y3 y4, as cellchain latches them

// The set a cell-model plug-in latches in most checks.
inline constexpr HostConstants kHostConstants{0.005, 0.003, 0.8, 0.75, 0.65};

// The arguments of a call other than the species arrays, as a host holds them for one check:
// each in pages of its own that end at a page that faults (or, with
// GuardSide::before_start, start right after one), every one read-only. What the
// model does not use stays null (in `any`, every argument is given, since the plug-in's use
// of them is unknown).
class GuardedHost {
   public:
    GuardedHost(Model model, chain::GridExtents grid,
                const HostConstants& constants = kHostConstants,
                contract::GuardSide side = contract::GuardSide::after_end);

    // Points the call at `cell` (1-based); the cell arguments only matter to cell and any.
    decaychain::RxnsCall call_at(chain::CellIndex cell);
    const chain::GridExtents& grid() const { return grid_; }
    chain::CellIndex default_cell() const { return {grid_.n1 > 1 ? 2 : 1, grid_.n2, 1}; }
    // The distinct k3 and k4 of each cell, as the rate law takes them.
    double k3(chain::CellIndex cell) const;
    double k4(chain::CellIndex cell) const;
    const double* host_constants() const { return host_constants_.data(); }

   private:
    struct CellArguments {
        contract::GuardedInt i, j, k;
    };
    Model model_;
    contract::GuardSide side_;
    chain::GridExtents grid_;
    contract::GuardedInt n1_, n2_, n3_, zero_;
    contract::GuardedArray<double> host_constants_, cell_values_;
    std::vector<std::unique_ptr<CellArguments>> cells_;  // one per cell, built on demand
};

// The species arrays of one call: amounts and divisors read-only, each exactly four entries
// ending at a page that faults; rates likewise but writable. A store before the rates' first
// entry lands in their own page, which no guard can fault: the entries just before them hold
// a pattern that such a store changes. With GuardSide::before_start every array starts right
// after a page that faults instead, so any access before entry 1 faults.
class GuardedSpecies {
   public:
    explicit GuardedSpecies(const CallInputs& c,
                            contract::GuardSide side = contract::GuardSide::after_end);
    void into(decaychain::RxnsCall& call) const;
    PerSpecies rates() const {
        return {rates_[before_], rates_[before_ + 1], rates_[before_ + 2], rates_[before_ + 3]};
    }
    // Nothing when the entries before the rates are as they were, else the lowest-numbered
    // one written, counted as the host does (0 is the one just before entry 1, -1 the one
    // before it).
    std::optional<int> entry_written_before_rates() const;

   private:
    static constexpr std::size_t kBefore = 4;
    std::size_t before_;  // entries of pattern before the rates: kBefore, or none after a guard
    contract::GuardedArray<double> amounts_, divisors_, rates_;
};

// One call as a host makes it. On 32-bit Windows it goes through the stdcall probe, which
// restores the stack whatever the routine does to it, so a routine of the wrong calling
// convention is reported by the stdcall check instead of corrupting every other.
std::int32_t call_plugin(rxns_fn rxns, const decaychain::RxnsCall& call);

// A call of every cell of a grid that did not return 0: the first such cell in the host's
// order (axis 1 fastest), what it returned, and how many cells did so.
struct CellResult {
    chain::CellIndex cell;
    std::int32_t returned = 0;
    std::int64_t cells = 0;
};
// Calls every cell of the host's grid once, with ordinary inputs.
std::optional<CellResult> first_cell_not_returning_0(rxns_fn rxns, GuardedHost& host);
// "cell (3, 2, 2) of a 3 x 4 x 2 grid, which returned 1 (1 of its 24 cells did not)".
std::string describe(const CellResult& r, const chain::GridExtents& grid);
std::string describe_cell(chain::CellIndex cell);

// The constants a plug-in of the model must compute `cell` with.
chain::ChainConstants law_constants(const Target& target, const GuardedHost& host,
                                    chain::CellIndex cell,
                                    const HostConstants& latched = kHostConstants);

// "amounts [..] divisors [..]": a case's inputs as bit patterns and values, for reports.
std::string describe_inputs(const CallInputs& c);
std::string describe_rates(const PerSpecies& rates);

}  // namespace rxnscheck
