// rxns_call_loop PLUGIN SWEEPS: loads a plug-in (a bare name means the one beside this program)
// and sweeps a host grid SWEEPS times, one RXNS call per cell. Nothing else happens after the
// load, so under an instruction counter the difference between two sweep counts is the cost
// of the calls alone (bench/callgrind.sh).
#include <charconv>
#include <cstdio>
#include <string_view>

#include "bench/built_plugin.hpp"
#include "bench/host_grid.hpp"
#include "bench/plugin_sweep.hpp"
#include "loader/plugin_library.hpp"

int main(int argc, char** argv) {
    long sweeps = -1;
    if (argc == 3) {
        const std::string_view text = argv[2];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sweeps);
        if (error != std::errc{} || end != text.data() + text.size()) sweeps = -1;
    }
    if (sweeps < 0) {
        std::fprintf(stderr, "usage: rxns_call_loop PLUGIN SWEEPS (SWEEPS a whole number >= 0)\n");
        return 2;
    }
    try {
        const loader::PluginLibrary plugin(bench::built_plugin(argv[1]));
        const auto grid = bench::make_cached_grid();
        for (long s = 0; s < sweeps; ++s) bench::sweep_plugin(plugin.rxns(), *grid);
        std::printf("%lld calls\n", static_cast<long long>(sweeps * grid->cells()));
    } catch (const loader::PluginLoadError& error) {
        std::fprintf(stderr, "rxns_call_loop: %s\n", error.what());
        return 2;
    }
    return 0;
}
