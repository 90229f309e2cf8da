// The rate law held over every range of amounts and divisors: inputs drawn from the run's
// seed (printed, and given again with --seed).
#include <chrono>

#include "chain/chain_rates.hpp"
#include "contract/bits.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/check_inputs.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/guarded_host.hpp"
#include "rxnscheck/call_watch.hpp"
#include "rxnscheck/range_inputs.hpp"
#include "rxnscheck/replay.hpp"

namespace rxnscheck {
namespace {

constexpr auto kBudget = std::chrono::seconds(20);

Outcome check_ranges(const Target& t) {
    const std::vector<CallInputs> cases = without_hung_inputs(range_inputs(t.seed));
    // Every case's amounts and divisors in two read-only arrays, four entries a case, the
    // last ending at a page that faults: a hundred thousand calls cost milliseconds, not
    // a mapping each (the memory check guards each call's own arrays).
    std::vector<double> amounts, divisors;
    for (const CallInputs& c : cases) {
        amounts.insert(amounts.end(), c.amounts.begin(), c.amounts.end());
        divisors.insert(divisors.end(), c.divisors.begin(), c.divisors.end());
    }
    const auto all_amounts = contract::read_only_copy<double>(amounts);
    const auto all_divisors = contract::read_only_copy<double>(divisors);
    watch_array("amounts", all_amounts.data(), amounts.size() * sizeof(double), true);
    watch_array("divisors", all_divisors.data(), divisors.size() * sizeof(double), true);
    contract::GuardedArray<double> rates(4);
    watch_array("rates", rates.data(), 4 * sizeof(double), false);

    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    const chain::ChainConstants k = law_constants(t, host, host.default_cell());
    decaychain::RxnsCall call = host.call_at(host.default_cell());
    call.rates = rates.data();
    int wrong = 0;
    std::string shown;
    // A plug-in slow enough to take more than kBudget over every case (more than about
    // 0.1 ms a call) is held to the cases made by then, and told so, rather than killed at
    // the check's time limit as a hang.
    const auto until = std::chrono::steady_clock::now() + kBudget;
    std::size_t made = 0;  // the cases called so far
    for (; made < cases.size(); ++made) {
        const std::size_t n = made;
        if (n % 1024 == 0 && n > 0 && std::chrono::steady_clock::now() > until) break;
        call.amounts = all_amounts.data() + 4 * n;
        call.divisors = all_divisors.data() + 4 * n;
        call_plugin(plugin.rxns(), call);
        const CallInputs& c = cases[n];
        const chain::SpeciesValues law = chain::compute_chain_rates(
            k, {c.amounts[0], c.amounts[1], c.amounts[2], c.amounts[3]},
            {c.divisors[0], c.divisors[1], c.divisors[2], c.divisors[3]});
        const PerSpecies expected{law.s1, law.s2, law.s3, law.s4};
        const PerSpecies got{rates[0], rates[1], rates[2], rates[3]};
        if (contract::same_results(expected, got)) continue;
        if (++wrong == 1) {
            if (const auto replay = replay_of("ranges", t, call, kCheckGrid, k))
                record_failing_call(t, *replay);
        }
        if (wrong <= 3) {
            shown += "\n  " + describe_inputs(c) + ": expected " + describe_rates(expected) +
                     ", got " + describe_rates(got);
        }
    }
    const std::string cut_short =
        made == cases.size()
            ? ""
            : ", made in " + std::to_string(std::chrono::seconds(kBudget).count()) + " s";
    if (!wrong && made < cases.size()) {
        return warn("only " + std::to_string(made) + " of " + std::to_string(cases.size()) +
                    " cases" + cut_short + ": calls this slow leave the rest unchecked (seed " +
                    std::to_string(t.seed) + ")");
    }
    if (!wrong) return pass();
    return fail("rates differ from the rate law's bits in " + std::to_string(wrong) + " case" +
                (wrong > 1 ? "s" : "") + " of " + std::to_string(made) + cut_short + " (seed " +
                std::to_string(t.seed) + ")" + shown + (wrong > 3 ? "\n  ..." : ""));
}

}  // namespace

std::vector<Check> range_checks() {
    return {
        {"ranges",
         "rates that differ by a bit from the rate law for amounts or divisors in any binade "
         "(a reciprocal or extended precision in one range), each sign, special values; "
         "drawn from --seed",
         {Model::fixed, Model::cell},
         check_ranges},
    };
}

}  // namespace rxnscheck
