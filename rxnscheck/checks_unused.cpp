// The arguments a plug-in must not read, given as a real host gives them: arrays holding
// values that would change the rates if they were read.
#include "contract/bits.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/call_watch.hpp"
#include "rxnscheck/check_inputs.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/guarded_host.hpp"

namespace rxnscheck {
namespace {

const chain::CellIndex kCell{2, 3, 2};

// What a host might pass as host_arg_1, host_arg_2, host_arg_8 and host_arg_9: counts, and
// arrays of doubles that look like rate constants.
struct HostArguments {
    contract::GuardedInt arg_1, arg_2;
    contract::GuardedArray<double> arg_8, arg_9;
    HostArguments()
        : arg_1(contract::read_only_copy<std::int32_t>(std::array<std::int32_t, 1>{4})),
          arg_2(contract::read_only_copy<std::int32_t>(std::array<std::int32_t, 1>{24})),
          arg_8(contract::read_only_copy<double>(
              std::array<double, 8>{0.05, 0.03, 0.02, 0.01, 0.5, 0.4, 0.3, 2})),
          arg_9(contract::read_only_copy<double>(
              std::array<double, 8>{3, 0.9, 0.1, 7, 0.25, 1e3, 0.6, 0.7})) {
        watch_array("host_arg_1", arg_1.data(), sizeof(std::int32_t), true);
        watch_array("host_arg_2", arg_2.data(), sizeof(std::int32_t), true);
        watch_array("host_arg_8", arg_8.data(), 8 * sizeof(double), true);
        watch_array("host_arg_9", arg_9.data(), 8 * sizeof(double), true);
    }
    void into(decaychain::RxnsCall& call) const {
        call.host_arg_1 = arg_1.data();
        call.host_arg_2 = arg_2.data();
        call.host_arg_8 = arg_8.data();
        call.host_arg_9 = arg_9.data();
    }
};

// host_arg_1, 2, 8 and 9 never change a result; a fixed-constant plug-in also ignores the
// cell, the extents, host_constants and cell_values. Each call is made twice on the same
// arrays: once as the model's own checks make it (what it must ignore null; in `any`, the
// host arguments at 0), once with everything it must ignore given and filled.
Outcome check_unused_arguments(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost plain(t.model, kCheckGrid);
    // Host constants and cell values a fixed plug-in would compute with, if it read them.
    GuardedHost filled(Model::cell, kCheckGrid, HostConstants{0.05, 0.03, 0.5, 0.4, 0.3});
    const HostArguments host_arguments;
    const chain::ChainConstants k =
        t.model == Model::fixed ? t.constants : chain::ChainConstants{0.005, 0.003, 0.002, 0.001,
                                                                      0.8,   0.75,  0.65};
    const std::string given =
        t.model == Model::fixed
            ? "host arguments 1, 2, 8, 9, the cell, the extents, host_constants and cell_values"
            : "host arguments 1, 2, 8 and 9";
    const decaychain::RxnsCall plain_call = plain.call_at(kCell);
    decaychain::RxnsCall filled_call = t.model == Model::fixed ? filled.call_at(kCell) : plain_call;
    host_arguments.into(filled_call);
    int wrong = 0;
    std::string first;
    for (const CallInputs& c : without_hung_inputs(generated_inputs(k))) {
        const GuardedSpecies species(c);
        decaychain::RxnsCall without = plain_call, with = filled_call;
        species.into(without);
        species.into(with);
        call_plugin(plugin.rxns(), without);
        const PerSpecies alone = species.rates();
        call_plugin(plugin.rxns(), with);
        const PerSpecies given_rates = species.rates();
        if (contract::same_bits(alone, given_rates)) continue;
        if (++wrong == 1) {
            first =
                describe_inputs(c) + ": " + describe_rates(alone) +
                (t.model == Model::any ? " with the host arguments at 0, " : " with them null, ") +
                describe_rates(given_rates) + " with them given";
        }
    }
    if (!wrong) return pass();
    return fail("the rates changed when " + given +
                " held values (a host passes real arrays there), in " + std::to_string(wrong) +
                " case" + (wrong > 1 ? "s" : "") + "\n  " + first);
}

}  // namespace

std::vector<Check> unused_argument_checks() {
    return {
        {"unused-arguments",
         "rates that change when what the model must ignore holds values (host "
         "arguments 1, 2, 8, 9; for fixed also the cell, extents, host_constants "
         "and cell_values): a plug-in that reads host_constants \"when it is there\"",
         kEveryModel, check_unused_arguments},
    };
}

}  // namespace rxnscheck
