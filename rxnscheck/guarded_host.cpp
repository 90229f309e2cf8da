/*
 * Lays out the arguments of a plug-in call in guarded memory, makes the call and words the
 * results. A GuardedHost supplies the grid, cell and constant arguments through call_at(), a
 * GuardedSpecies adds its arrays to that same call with into(), and call_plugin() runs it; both
 * objects must outlive the call, which holds only pointers into them. The arrays are registered
 * with the crash reporter as they are built, so a fault can be named by argument and entry. After
 * the call, rates() and entry_written_before_rates() read back what was stored.
 */
#include "rxnscheck/guarded_host.hpp"

#include "contract/bits.hpp"
#include "rxnscheck/call_watch.hpp"
#include "rxnscheck/crash_report.hpp"

#if defined(_WIN32) && defined(__i386__)
#include "contract/stdcall_call.hpp"
#endif

namespace rxnscheck {
namespace {

contract::GuardedInt read_only_int(std::int32_t value, const char* label,
                                   contract::GuardSide side) {
    contract::GuardedInt guarded(&value, 1, side);
    guarded.read_only();
    watch_array(label, guarded.data(), sizeof(std::int32_t), true);
    return guarded;
}

// The k3 block comes first and the k4 block after it, the layout k3() and k4() read back. Values
// within a block differ, so a wrong cell index shows in the rates: entry 64 holds 0.002 for k3 and
// 0.00105 for k4. An oversized grid gets two zeros, which those lookups must not index.
std::vector<double> distinct_cell_values(const chain::GridExtents& grid) {
    // A grid too large to fill is given a sparse array of its own by the check that uses it.
    if (chain::cell_value_block(grid) > (1 << 20)) return {0.0, 0.0};
    const std::size_t cells = std::size_t(chain::cell_value_block(grid));
    std::vector<double> values(2 * cells);
    for (std::size_t n = 0; n < cells; ++n) {
        values[n] = 0.001 * (1.0 + double(n) / 64.0);            // k3
        values[cells + n] = 0.0007 * (1.0 + double(n) / 128.0);  // k4
    }
    return values;
}

}  // namespace

GuardedHost::GuardedHost(Model model, chain::GridExtents grid, const HostConstants& constants,
                         contract::GuardSide side)
    : model_(model),
      side_(side),
      grid_(grid),
      n1_(read_only_int(grid.n1, "grid_extent_1", side)),
      n2_(read_only_int(grid.n2, "grid_extent_2", side)),
      n3_(read_only_int(grid.n3, "grid_extent_3", side)),
      zero_(read_only_int(0, "a host argument", side)),
      host_constants_(contract::read_only_copy<double>(constants, side)),
      cell_values_(contract::read_only_copy<double>(distinct_cell_values(grid), side)) {
    watch_array("host_constants", host_constants_.data(), 5 * sizeof(double), true);
    watch_array("cell_values", cell_values_.data(), cell_values_.size() * sizeof(double), true);
}

decaychain::RxnsCall GuardedHost::call_at(chain::CellIndex cell) {
    decaychain::RxnsCall call;
    if (model_ == Model::fixed) return call;
    // Each call adds a set of its own, even for a cell seen before, and keeps it until the host
    // ends, so pointers in earlier calls stay good. The unique_ptr keeps each set in place when
    // the vector grows.
    cells_.push_back(std::make_unique<CellArguments>(CellArguments{
        read_only_int(cell.i, "cell_index_1", side_), read_only_int(cell.j, "cell_index_2", side_),
        read_only_int(cell.k, "cell_index_3", side_)}));
    const CellArguments& c = *cells_.back();
    call.cell_index_1 = c.i.data();
    call.cell_index_2 = c.j.data();
    call.cell_index_3 = c.k.data();
    call.grid_extent_1 = n1_.data();
    call.grid_extent_2 = n2_.data();
    call.grid_extent_3 = n3_.data();
    call.host_constants = host_constants_.data();
    call.cell_values = cell_values_.data();
    if (model_ == Model::any) {
        call.host_arg_1 = call.host_arg_2 = zero_.data();
        call.host_arg_8 = call.host_arg_9 = zero_.data();
    }
    return call;
}

double GuardedHost::k3(chain::CellIndex cell) const {
    return cell_values_[std::size_t(chain::cell_value_offset(cell, grid_))];
}
double GuardedHost::k4(chain::CellIndex cell) const {
    return cell_values_[std::size_t(chain::cell_value_offset(cell, grid_) +
                                    chain::cell_value_block(grid_))];
}

// What the entries before the rates hold: a NaN no rate law stores, and not zero.
constexpr std::uint64_t kBeforeRatesPattern = 0x7FF4A5A5A5A5A5A5;

// rates_ is sized from before_, so before_ must stay declared ahead of it. With after_end it has 8
// entries and the plug-in gets the last 4; with before_start it has just 4, the first right after
// the faulting page.
GuardedSpecies::GuardedSpecies(const CallInputs& c, contract::GuardSide side)
    : before_(side == contract::GuardSide::after_end ? kBefore : 0),
      amounts_(contract::read_only_copy<double>(c.amounts, side)),
      divisors_(contract::read_only_copy<double>(c.divisors, side)),
      rates_(before_ + 4, side) {
    for (std::size_t n = 0; n < before_; ++n) rates_[n] = contract::from_bits(kBeforeRatesPattern);
    watch_array("amounts", amounts_.data(), 4 * sizeof(double), true);
    watch_array("divisors", divisors_.data(), 4 * sizeof(double), true);
    watch_array("rates", rates_.data() + before_, 4 * sizeof(double), false);
}

void GuardedSpecies::into(decaychain::RxnsCall& call) const {
    call.amounts = amounts_.data();
    call.divisors = divisors_.data();
    call.rates = rates_.data() + before_;
}

std::optional<int> GuardedSpecies::entry_written_before_rates() const {
    for (std::size_t n = 0; n < before_; ++n) {
        // Bits are compared since a NaN is unequal even to itself. With 4 pattern entries, index 0
        // is reported as -3 and index 3 as 0.
        if (contract::bits_of(rates_[n]) != kBeforeRatesPattern) return int(n) - int(before_) + 1;
    }
    return std::nullopt;
}

std::int32_t call_plugin(rxns_fn rxns, const decaychain::RxnsCall& call) {
    // Named so that it lives until the routine has returned; an unnamed temporary would end with
    // this line.
    const CallWatch watched(call);
#if defined(_WIN32) && defined(__i386__)
    return contract::probe_stdcall(reinterpret_cast<const void*>(rxns), call, 0, 1).result;
#else
    return call.call(rxns);
#endif
}

std::optional<CellResult> first_cell_not_returning_0(rxns_fn rxns, GuardedHost& host) {
    const CallInputs ordinary{"ordinary", {1, 2, 3, 4}, {1, 1.5, 2, 2.5}};
    const chain::GridExtents grid = host.grid();
    std::optional<CellResult> first;
    std::int64_t cells = 0;
    for (std::int32_t k = 1; k <= grid.n3; ++k) {
        for (std::int32_t j = 1; j <= grid.n2; ++j) {
            for (std::int32_t i = 1; i <= grid.n1; ++i) {
                decaychain::RxnsCall call = host.call_at({i, j, k});
                // Fresh arrays for each cell, so nothing one call stores in them can reach the
                // next.
                const GuardedSpecies species(ordinary);
                species.into(call);
                const std::int32_t returned = call_plugin(rxns, call);
                if (returned == 0) continue;
                ++cells;
                // Only the first cell is kept, while the count goes on and is filled in after the
                // loops.
                if (!first) first = CellResult{{i, j, k}, returned, 0};
            }
        }
    }
    if (first) first->cells = cells;
    return first;
}

std::string describe_cell(chain::CellIndex cell) {
    return "cell (" + std::to_string(cell.i) + ", " + std::to_string(cell.j) + ", " +
           std::to_string(cell.k) + ")";
}

std::string describe(const CellResult& r, const chain::GridExtents& grid) {
    // Widened before multiplying: 2000 x 2000 x 2000 cells is 8000000000, too many for 32 bits.
    const std::int64_t all = std::int64_t(grid.n1) * grid.n2 * grid.n3;
    return describe_cell(r.cell) + " of a " + std::to_string(grid.n1) + " x " +
           std::to_string(grid.n2) + " x " + std::to_string(grid.n3) + " grid, which returned " +
           std::to_string(r.returned) + " (" + std::to_string(r.cells) + " of its " +
           std::to_string(all) + " cells did not return 0)";
}

chain::ChainConstants law_constants(const Target& target, const GuardedHost& host,
                                    chain::CellIndex cell, const HostConstants& latched) {
    if (target.model == Model::fixed) return target.constants;
    // latched is in the order k1, k2, y2, y3, y4, and is a parameter of its own since the set a
    // plug-in has latched need not be the one this host passes.
    return {.k1 = latched[0],
            .k2 = latched[1],
            .k3 = host.k3(cell),
            .k4 = host.k4(cell),
            .y2 = latched[2],
            .y3 = latched[3],
            .y4 = latched[4]};
}

std::string describe_rates(const PerSpecies& rates) {
    std::string text = "[";
    for (int n = 0; n < 4; ++n) text += (n ? ", " : "") + contract::hex(rates[n]);
    return text + "]";
}

std::string describe_inputs(const CallInputs& c) {
    return std::string(c.kind) + ": amounts " + describe_rates(c.amounts) + ", divisors " +
           describe_rates(c.divisors);
}

}  // namespace rxnscheck
