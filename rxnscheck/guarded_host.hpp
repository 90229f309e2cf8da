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
#include "loader/rxns_call.hpp"
#include "rxnscheck/check.hpp"
#include "rxnscheck/generated_inputs.hpp"

namespace rxnscheck {

using HostConstants = std::array<double, 5>;  // k1 k2 y2 y3 y4, as cellchain latches them

// The set a cell-model plug-in latches in most checks.
inline constexpr HostConstants kHostConstants{0.005, 0.003, 0.8, 0.75, 0.65};

// The arguments of a call other than the species arrays, as a host holds them for one check:
// each in pages of its own that end at a page that faults, every one read-only. What the
// model does not use stays null (in `any`, every argument is given, since the plug-in's use
// of them is unknown).
class GuardedHost {
   public:
    GuardedHost(Model model, chain::GridExtents grid, const HostConstants& constants = kHostConstants);

    // Points the call at `cell` (1-based); the cell arguments only matter to cell and any.
    loader::RxnsCall call_at(chain::CellIndex cell);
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
    chain::GridExtents grid_;
    contract::GuardedInt n1_, n2_, n3_, zero_;
    contract::GuardedArray<double> host_constants_, cell_values_;
    std::vector<std::unique_ptr<CellArguments>> cells_;  // one per cell, built on demand
};

// The species arrays of one call: amounts and divisors read-only, each exactly four entries
// ending at a page that faults; rates likewise but writable. A store before the rates' first
// entry lands in their own page, which no guard can fault: the entries just before them hold
// a pattern that such a store changes.
class GuardedSpecies {
   public:
    explicit GuardedSpecies(const CallInputs& c);
    void into(loader::RxnsCall& call) const;
    PerSpecies rates() const { return {rates_[kBefore], rates_[kBefore + 1], rates_[kBefore + 2], rates_[kBefore + 3]}; }
    // Nothing when the entries before the rates are as they were, else the lowest-numbered
    // one written, counted as the host does (0 is the one just before entry 1, -1 the one
    // before it).
    std::optional<int> entry_written_before_rates() const;

   private:
    static constexpr std::size_t kBefore = 4;
    contract::GuardedArray<double> amounts_, divisors_, rates_;
};

// One call as a host makes it. On 32-bit Windows it goes through the stdcall probe, which
// restores the stack whatever the routine does to it, so a routine of the wrong calling
// convention is reported by the stdcall check instead of corrupting every other.
std::int32_t call_plugin(rxns_fn rxns, const loader::RxnsCall& call);

// The constants a plug-in of the model must compute `cell` with.
chain::ChainConstants law_constants(const Target& target, const GuardedHost& host,
                                    chain::CellIndex cell, const HostConstants& latched = kHostConstants);

// "amounts [..] divisors [..]": a case's inputs as bit patterns and values, for reports.
std::string describe_inputs(const CallInputs& c);
std::string describe_rates(const PerSpecies& rates);

}  // namespace rxnscheck
