// A run as long as a model's: millions of calls in one load, each held to the bits the same
// call gave at the start.
#include "contract/bits.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/check_inputs.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/prepared_call.hpp"

namespace rxnscheck {
namespace {

constexpr std::int64_t kCalls = std::int64_t{1} << 21;
constexpr int kDistinct = 16;  // calls cycled through, each with inputs (and a cell) of its own

Outcome check_long_run(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    std::vector<PreparedCall> calls;
    calls.reserve(kDistinct);
    const std::vector<CallInputs> inputs = distinct_inputs(kDistinct);
    for (int n = 0; n < kDistinct; ++n) {
        calls.emplace_back(host, chain::cell_at_offset(n * 7 % 24, kCheckGrid),
                           inputs[std::size_t(n)]);
    }
    std::vector<PerSpecies> first;
    first.reserve(calls.size());
    for (PreparedCall& call : calls) first.push_back(call.call(plugin.rxns()));
    for (std::int64_t made = kDistinct; made < kCalls; ++made) {
        PreparedCall& call = calls[std::size_t(made % kDistinct)];
        const PerSpecies now = call.call(plugin.rxns());
        if (!contract::same_bits(first[std::size_t(made % kDistinct)], now)) {
            return fail("call " + std::to_string(made + 1) + " of " + std::to_string(kCalls) +
                        " in one load, " + call.describe() + ": " + describe_rates(now) +
                        ", where call " + std::to_string(made % kDistinct + 1) + " gave " +
                        describe_rates(first[std::size_t(made % kDistinct)]));
        }
    }
    return pass();
}

}  // namespace

std::vector<Check> long_run_checks() {
    return {
        {"long-run",
         "results that drift, or output, after many calls: 2^21 calls in one load, "
         "each held to the bits of the same call at the start, the plug-in's output "
         "captured throughout",
         kEveryModel, check_long_run, true},
    };
}

}  // namespace rxnscheck
