// The checks that call the plug-in: result, memory, aliasing, the rate law, determinism,
// hostile inputs, the floating-point environment, the stdcall form, unloading and output.
#include <cstdio>
#include <sstream>
#include <thread>

#include "chain/chain_rates.hpp"
#include "contract/bits.hpp"
#include "contract/fp_control.hpp"
#include "contract/latch_race.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/call_watch.hpp"
#include "rxnscheck/check_inputs.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/guarded_host.hpp"
#include "rxnscheck/replay.hpp"

#if defined(_WIN32) && defined(__i386__)
#include "contract/stdcall_call.hpp"
#endif

namespace rxnscheck {
namespace {

constexpr contract::GuardSide kBothSides[] = {contract::GuardSide::after_end,
                                              contract::GuardSide::before_start};

// A plug-in's rates for `c` through fully guarded arrays.
PerSpecies rates_for(rxns_fn rxns, GuardedHost& host, const CallInputs& c,
                     std::int32_t* result = nullptr,
                     contract::GuardSide side = contract::GuardSide::after_end) {
    // `side` places only the three species arrays. The host's own arrays keep the side given to
    // its constructor, so a caller that wants one side throughout must pass it to both, as
    // check_hostile_inputs does.
    decaychain::RxnsCall call = host.call_at(host.default_cell());
    const GuardedSpecies species(c, side);
    species.into(call);
    const std::int32_t returned = call_plugin(rxns, call);
    if (result) *result = returned;
    // The rates are copied out here because the guarded arrays end with this function.
    return species.rates();
}

// Collects mismatches and reports the first few in full.
class Mismatches {
   public:
    // Counts every mismatch but keeps the text of the first three. After five calls the outcome
    // reads "in 5 cases", followed by three lines and "...".
    void add(const std::string& what) {
        if (++count_ <= 3) text_ += "\n  " + what;
    }
    Outcome outcome(const std::string& summary) const {
        if (!count_) return pass();
        return fail(summary + " in " + std::to_string(count_) + " case" + (count_ > 1 ? "s" : "") +
                    text_ + (count_ > 3 ? "\n  ..." : ""));
    }

   private:
    int count_ = 0;
    std::string text_;
};

// Calls the default cell with every input first, and only if all of those returned 0 goes on to
// the other cells. The rates are ignored here, so the check also fits a plug-in whose law is not
// known.
Outcome check_result(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    Mismatches wrong;
    for (const auto& cases : {law_free_inputs(t), without_hung_inputs(hostile_inputs())}) {
        for (const CallInputs& c : cases) {
            std::int32_t result = 0;
            rates_for(plugin.rxns(), host, c, &result);
            if (result != 0 && !t.replay_out.empty()) {
                // The arrays of the failing call went away when rates_for returned, so the same
                // call is built again for replay_of to read. It is not made a second time here.
                decaychain::RxnsCall call = host.call_at(host.default_cell());
                const GuardedSpecies species(c);
                species.into(call);
                // A plug-in of Model::any has no rate law to compare with, so its replay carries
                // no constants.
                const std::optional<chain::ChainConstants> law =
                    t.model == Model::any
                        ? std::nullopt
                        : std::optional(law_constants(t, host, host.default_cell()));
                if (const auto replay = replay_of("result", t, call, kCheckGrid, law))
                    record_failing_call(t, *replay);
            }
            if (result != 0)
                wrong.add("returned " + std::to_string(result) + " for " + describe_inputs(c));
        }
    }
    // Returning here keeps a plug-in that fails at the default cell from being reported a second
    // time by the sweep over the cells.
    if (Outcome o = wrong.outcome("RXNS did not return 0"); o.status != Status::pass) return o;
    // A plug-in that reads the cell may return something else at one cell only.
    if (t.model == Model::fixed) return pass();
    const std::optional<CellResult> other = first_cell_not_returning_0(plugin.rxns(), host);
    return other ? fail("RXNS did not return 0 at " + describe(*other, host.grid())) : pass();
}

// Passes by getting through both sides without a fault. The host is rebuilt for each side, so that
// its own arrays are guarded on the same side as the species arrays.
Outcome check_memory(const Target& t) {
    // Every call of every check is guarded; this one exists to make the guard its subject,
    // over every generated input, and to say so when a fault is found: once with every array
    // ending at a page that faults, once with every array starting right after one (a read
    // of amounts(0), the slip of an index counted from 0, faults only then).
    loader::PluginLibrary plugin(t.plugin);
    for (const contract::GuardSide side : kBothSides) {
        GuardedHost host(t.model, kCheckGrid, kHostConstants, side);
        for (const CallInputs& c : law_free_inputs(t)) {
            decaychain::RxnsCall call = host.call_at(host.default_cell());
            const GuardedSpecies species(c, side);
            species.into(call);
            call_plugin(plugin.rxns(), call);
            // When the arrays end at a faulting page, the memory just before entry 1 can be
            // writable, so a stray write there need not fault. It is looked for after the call
            // instead.
            if (const std::optional<int> entry = species.entry_written_before_rates()) {
                return fail("RXNS wrote entry " + std::to_string(*entry) +
                            " of rates, before its first entry, for " + describe_inputs(c) +
                            " (a host's own data lies there)");
            }
        }
    }
    return pass();
}

// Calls the plug-in three times for each input: with separate arrays, with amounts and rates in
// one array, and with divisors and rates in one array. The first result is the yardstick, so no
// rate law is needed. A plug-in that stores rates(1) and then reads amounts(1) for a later entry
// gets its own rate back in the second call, and its results differ.
Outcome check_aliasing(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    Mismatches wrong;
    for (const CallInputs& c : law_free_inputs(t)) {
        const PerSpecies separate = rates_for(plugin.rxns(), host, c);
        for (const bool amounts_are_rates : {true, false}) {
            contract::GuardedArray<double> shared(4);
            const PerSpecies& start = amounts_are_rates ? c.amounts : c.divisors;
            // The shared array must hold the input's values before the call, as it is both the
            // input and the place for the rates. It has to be filled anew for each call, because
            // the plug-in overwrites it.
            for (int n = 0; n < 4; ++n) shared[n] = start[n];
            const auto other =
                contract::read_only_copy<double>(amounts_are_rates ? c.divisors : c.amounts);
            // The input that is not shared stays read-only, so a write to it still faults.
            decaychain::RxnsCall call = host.call_at(host.default_cell());
            call.rates = shared.data();
            call.amounts = amounts_are_rates ? shared.data() : other.data();
            call.divisors = amounts_are_rates ? other.data() : shared.data();
            call_plugin(plugin.rxns(), call);
            const PerSpecies aliased{shared[0], shared[1], shared[2], shared[3]};
            if (!contract::same_results(separate, aliased)) {
                wrong.add(std::string(amounts_are_rates ? "amounts = rates" : "divisors = rates") +
                          ", " + describe_inputs(c) + ": separate arrays give " +
                          describe_rates(separate) + ", one array " + describe_rates(aliased));
            }
        }
    }
    return wrong.outcome(
        "one array as input and rates gave other rates than separate arrays "
        "(a rate is stored before every input is read)");
}

// The constants come from the same host and cell that the calls use, so the law and the plug-in
// work from the same values. The inputs are generated from these constants too. Every mismatch is
// judged against law_rates, not against an earlier call.
Outcome check_rate_law(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    const chain::ChainConstants k = law_constants(t, host, host.default_cell());
    Mismatches wrong;
    for (const CallInputs& c : without_hung_inputs(generated_inputs(k))) {
        const PerSpecies expected = law_rates(k, c);
        const PerSpecies got = rates_for(plugin.rxns(), host, c);
        if (!contract::same_results(expected, got) && !t.replay_out.empty()) {
            decaychain::RxnsCall call = host.call_at(host.default_cell());
            const GuardedSpecies species(c);
            species.into(call);
            // The replay carries the constants as well as the call, in contrast to check_result,
            // which may have none to give.
            if (const auto replay = replay_of("rate-law", t, call, kCheckGrid, k))
                record_failing_call(t, *replay);
        }
        if (!contract::same_results(expected, got)) {
            wrong.add(describe_inputs(c) + ": expected " + describe_rates(expected) + ", got " +
                      describe_rates(got));
        }
    }
    return wrong.outcome("rates differ from the rate law's bits");
}

// Makes the reference results in one full pass over the inputs, then compares a second pass and
// the threaded calls with them bit for bit. It does not judge whether the rates are right, only
// whether they repeat.
Outcome check_determinism(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    const std::vector<CallInputs> cases = law_free_inputs(t);
    std::vector<PerSpecies> first;
    first.reserve(cases.size());
    Mismatches wrong;
    // The first pass ends before the second begins, so every other input is called between the two
    // calls of one input. With inputs A, B and C the order is A B C A B C, and state that B or C
    // leaves behind can show in the second A.
    for (const CallInputs& c : cases) first.push_back(rates_for(plugin.rxns(), host, c));
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const PerSpecies again = rates_for(plugin.rxns(), host, cases[n]);
        if (!contract::same_bits(first[n], again)) {
            wrong.add("called twice with " + describe_inputs(cases[n]) + ": " +
                      describe_rates(first[n]) + ", then " + describe_rates(again));
        }
    }
    // 16 threads at once, each on inputs of its own, each call's arrays its own.
    constexpr int kThreads = 16;
    // Built on this thread before the others start, so that the threads need not use the host.
    // Each thread copies its own base and puts its own species arrays into the copy.
    std::vector<decaychain::RxnsCall> bases;
    bases.reserve(kThreads);
    for (int n = 0; n < kThreads; ++n) bases.push_back(host.call_at(host.default_cell()));
    // One list per thread, with the outer vector sized beforehand, so the threads can append
    // without a lock.
    std::vector<std::vector<std::pair<std::size_t, PerSpecies>>> seen(kThreads);
    contract::run_released_together(kThreads, [&](int thread) {
        for (int round = 0; round < 3; ++round) {
            // Steps of 16 starting at the thread's number give no input to two threads. With 40
            // inputs, thread 3 takes 3, 19 and 35, nine calls over the three rounds. With fewer
            // than 16 inputs the highest threads make no calls.
            for (std::size_t n = std::size_t(thread); n < cases.size(); n += kThreads) {
                decaychain::RxnsCall call = bases[std::size_t(thread)];
                const GuardedSpecies species(cases[n]);
                species.into(call);
                call_plugin(plugin.rxns(), call);
                seen[std::size_t(thread)].push_back({n, species.rates()});
            }
        }
    });
    // Compared here and not inside the threads, because Mismatches has no lock. `first` was filled
    // by calls made alone, so a difference points to something the threads share.
    for (int thread = 0; thread < kThreads; ++thread) {
        for (const auto& [n, rates] : seen[std::size_t(thread)]) {
            if (!contract::same_bits(first[n], rates)) {
                wrong.add("on 16 threads at once, " + describe_inputs(cases[n]) + ": alone " +
                          describe_rates(first[n]) + ", thread " + std::to_string(thread) +
                          " got " + describe_rates(rates));
            }
        }
    }
    return wrong.outcome("the same inputs gave other bits");
}

// Drops the rates, because only getting to the end counts: a crash or a hang keeps this function
// from reaching pass(). What the plug-in returns for these inputs is judged by check_result.
Outcome check_hostile_inputs(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    for (const contract::GuardSide side : kBothSides) {
        GuardedHost host(t.model, kCheckGrid, kHostConstants, side);
        for (const CallInputs& c : without_hung_inputs(hostile_inputs()))
            rates_for(plugin.rxns(), host, c, nullptr, side);
    }
    return pass();
}

std::string describe(const contract::FpControl& s) {
    // The text takes 36 characters with eight and four digits, plus the closing null, so 64 bytes
    // are enough.
    char text[64];
    std::snprintf(text, sizeof text, "MXCSR 0x%08X, x87 control 0x%04X", unsigned(s.mxcsr),
                  unsigned(s.x87));
    return text;
}

// Compares the control words with one baseline at three points: after loading, after all calls and
// after unloading. Only the first difference is kept, so the report names the earliest stage at
// which the words had changed.
Outcome check_fp_environment(const Target& t) {
    if (!contract::kHasFpControl)
        return skip("no x86 floating-point control words on this machine");
    // The reset comes before the baseline is read, so that words left changed by an earlier check
    // in this process do not become the baseline.
    contract::reset_fp_control();
    const contract::FpControl before = contract::read_fp_control();
    std::string changed;
    const auto compare = [&](const char* when) {
        const contract::FpControl now = contract::read_fp_control();
        if (now != before && changed.empty()) {
            changed = std::string(when) + " " + describe(now) + ", before " + describe(before);
        }
    };
    {
        loader::PluginLibrary plugin(t.plugin);
        compare("after loading:");
        // Every call of every check is held to the words it found (call_plugin compares them
        // and the check's report names the first call that changed them); here, every input
        // and every cell.
        GuardedHost host(t.model, kCheckGrid);
        for (const auto& cases : {law_free_inputs(t), without_hung_inputs(hostile_inputs())}) {
            for (const CallInputs& c : cases) rates_for(plugin.rxns(), host, c);
        }
        // The return values are of no interest here; the sweep is made only for the calls at the
        // other cells.
        if (t.model != Model::fixed) first_cell_not_returning_0(plugin.rxns(), host);
        compare("after calls:");
        // Unloaded explicitly, because the destructor would run only after the last comparison and
        // changes made by unload code would be missed.
        plugin.unload();
        compare("after unloading:");
    }
    // Puts the words back whatever the plug-in did, so that code run later in this process does
    // not inherit them.
    contract::reset_fp_control();
    return changed.empty() ? pass() : fail("the floating-point control words changed, " + changed);
}

Outcome check_stdcall(const Target& t) {
#if defined(_WIN32) && defined(__i386__)
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    const CallInputs c{"ordinary", {1, 2, 3, 4}, {1, 1.5, 2, 2.5}};
    // These are the four positions a 4-byte-aligned stack can have within 16 bytes. A routine that
    // relies on a 16-byte-aligned stack may work at one of them and fail at the others, so one
    // call would not be enough.
    for (const std::uint32_t misalignment : {0u, 4u, 8u, 12u}) {
        decaychain::RxnsCall call = host.call_at(host.default_cell());
        const GuardedSpecies species(c);
        species.into(call);
        const auto outcome = contract::probe_stdcall(reinterpret_cast<const void*>(plugin.rxns()),
                                                     call, misalignment, 1000);
        if (!outcome.error.empty()) {
            // 60 bytes are fifteen 4-byte stack slots, which a __stdcall routine removes itself
            // when it returns.
            return fail("not a __stdcall routine of 60 bytes of arguments: " + outcome.error);
        }
    }
    return pass();
#else
    (void)t;
    return skip("only 32-bit Windows has a calling convention to check");
#endif
}

// Loads, calls and unloads twice, with other host constants the second time. A latch that survived
// the first unload would make the second load compute with the old set. For models other than
// Model::cell only the unloading itself is judged.
Outcome check_unload(const Target& t) {
    const CallInputs c{"ordinary", {1, 2, 3, 4}, {1, 1.5, 2, 2.5}};
    PerSpecies latched_first{};
    for (int load = 0; load < 2; ++load) {
        loader::PluginLibrary plugin(t.plugin);
        // Each load gets a set of its own: a cell-model plug-in must latch the second afresh.
        const HostConstants constants =
            load == 0 ? kHostConstants : HostConstants{0.007, 0.002, 0.5, 0.6, 0.7};
        GuardedHost host(t.model, kCheckGrid, constants);
        const PerSpecies rates = rates_for(plugin.rxns(), host, c);
        // Kept only for the message: if the second load gives the same bits, the report can say
        // that the previous latch was still in use.
        if (load == 0) latched_first = rates;
        if (load == 1 && t.model == Model::cell) {
            const PerSpecies expected =
                law_rates(law_constants(t, host, host.default_cell(), constants), c);
            if (!contract::same_results(expected, rates)) {
                return fail(
                    "after an unload and a fresh load the first call did not latch its host "
                    "constants: expected " +
                    describe_rates(expected) + ", got " + describe_rates(rates) +
                    (contract::same_bits(rates, latched_first) ? " (the previous load's latch)"
                                                               : ""));
            }
        }
        plugin.unload();
        // Must follow the explicit unload, while `plugin` is still in scope. A library that stays
        // loaded fails on the first pass already, so the second pass starts only when the library
        // was found to be gone.
        if (loader::is_loaded(t.plugin)) {
            return fail(
                "the library stayed loaded after it was unloaded (marked NODELETE, or "
                "holding a unique symbol), so a fresh load keeps the old state");
        }
    }
    return pass();
}

// The calls a host makes, from load to unload: every generated and hostile input and, for a
// plug-in that reads the cell, every cell. What it writes meanwhile is this check's finding,
// judged by the parent, which holds this process's stdout and stderr.
Outcome check_quiet(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    {
        GuardedHost host(t.model, kCheckGrid);
        for (const auto& cases : {law_free_inputs(t), without_hung_inputs(hostile_inputs())}) {
            for (const CallInputs& c : cases) rates_for(plugin.rxns(), host, c);
        }
        if (t.model != Model::fixed) first_cell_not_returning_0(plugin.rxns(), host);
    }
    // Flushes every C output stream of this process, so that text still waiting in a buffer is
    // written out before the library goes away.
    std::fflush(nullptr);
    plugin.unload();
    return pass();
}

}  // namespace

// rate-law leaves out Model::any because it needs law constants to compute what to expect; the
// other checks compare calls with each other or look only at side effects and return values.
std::vector<Check> call_checks() {
    return {
        {"result",
         "RXNS returns anything but 0, for any input or (cell, any) at any cell of a grid",
         kEveryModel, check_result},
        {"memory",
         "reads or writes past entry 4 or before entry 1 (amounts(0)), writes to an input, "
         "touches an argument it must ignore (every array ends at a faulting page, then "
         "starts right after one; inputs read-only, unused arguments null)",
         kEveryModel, check_memory},
        {"aliasing", "a rate stored before every input is read (amounts = rates, divisors = rates)",
         kEveryModel, check_aliasing},
        {"rate-law",
         "rates that differ by a bit from the rate law (fused multiply-add, split "
         "division, reordered operations, lost signed zeros, NaN or infinity handling)",
         {Model::fixed, Model::cell},
         check_rate_law},
        {"determinism",
         "other bits for the same inputs, on repeat calls or on 16 threads at once "
         "(shared scratch state)",
         kEveryModel, check_determinism},
        {"hostile-inputs",
         "a crash or a hang on zero divisors, NaN or infinite inputs (arrays "
         "guarded past the end, then before the start)",
         kEveryModel, check_hostile_inputs},
        {"fp-environment",
         "MXCSR or the x87 control word changed by loading, by any call of any "
         "check (the rounding mode or x87 precision left changed after some "
         "inputs) or by unloading (flush-to-zero from fast-math start-up code)",
         kEveryModel, check_fp_environment},
        {"stdcall",
         "32-bit Windows: a routine that is not __stdcall with 60 bytes of arguments, "
         "clobbers ebx/esi/edi/ebp, or needs a 16-byte-aligned stack",
         kEveryModel, check_stdcall},
        {"unload",
         "a library that stays loaded after unloading (NODELETE, unique symbols) or keeps "
         "its latch across a reload",
         kEveryModel, check_unload},
        {"quiet",
         "output of its own on stdout or stderr, at load, in calls or at unload (a host's "
         "console or log gets it)",
         kEveryModel, check_quiet, true},
    };
}

}  // namespace rxnscheck
