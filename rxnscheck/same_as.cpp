// rxnscheck --same-as and --write-rates: a plug-in's rates for every generated input, in a
// child process of its own per plug-in (a crash is that side's, and two plug-ins of one
// name never share a process), compared bit for bit or written to a file.
#include "rxnscheck/same_as.hpp"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "contract/bits.hpp"
#include "decaychain/terminal_text.hpp"
#include "fixedchain/builtin_constants.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/child_process.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/guarded_host.hpp"
#include "rxnscheck/utf8_text.hpp"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace rxnscheck {
namespace {

constexpr const char* kMagic = "rxnscheck rates 1";
const chain::GridExtents kGrid{3, 4, 2};

// One call of the comparison: where and with what.
struct RatesCase {
    CallInputs inputs;
    chain::CellIndex cell;
};

// One call's result: what RXNS returned and the four rates.
struct RatesLine {
    std::int32_t returned = 0;
    PerSpecies rates{};
};

struct RatesTable {
    std::string model, plugin;
    std::uint64_t digest = 0;
    std::vector<RatesLine> lines;
};

Model model_of(const std::string& model) {
    return model == "fixed" ? Model::fixed : model == "cell" ? Model::cell : Model::any;
}

const char* model_name(Model m) { return m == Model::fixed ? "fixed" : m == Model::cell ? "cell" : "any"; }

// Every generated and hostile input at the host's default cell, then (for a plug-in that may
// read the cell) one ordinary input at every cell of the grid. The same list every run.
std::vector<RatesCase> rates_cases(const Target& t) {
    GuardedHost host(t.model, kGrid);
    std::vector<RatesCase> cases;
    for (const auto& inputs : {generated_inputs(t.constants), hostile_inputs()}) {
        for (const CallInputs& c : inputs) cases.push_back({c, host.default_cell()});
    }
    if (t.model != Model::fixed) {
        const CallInputs ordinary{"every cell", {1, 2, 3, 4}, {1, 1.5, 2, 2.5}};
        for (std::int32_t k = 1; k <= kGrid.n3; ++k) {
            for (std::int32_t j = 1; j <= kGrid.n2; ++j) {
                for (std::int32_t i = 1; i <= kGrid.n1; ++i) cases.push_back({ordinary, {i, j, k}});
            }
        }
    }
    return cases;
}

// FNV-1a over every input's bits and cell: a file written for other inputs (by another
// version of rxnscheck, or with other --constants) is refused instead of compared.
std::uint64_t digest_of(const std::vector<RatesCase>& cases) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](std::uint64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            h ^= (value >> (8 * byte)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (const RatesCase& c : cases) {
        for (double v : c.inputs.amounts) mix(contract::bits_of(v));
        for (double v : c.inputs.divisors) mix(contract::bits_of(v));
        for (std::int32_t n : {c.cell.i, c.cell.j, c.cell.k}) mix(std::uint32_t(n));
    }
    return h;
}

std::string hex64(std::uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIX64, value);
    return text;
}

std::string table_text(const RatesTable& table) {
    std::string text = std::string(kMagic) + "\nmodel " + table.model + "\nplugin " + table.plugin +
                       "\ninputs " + std::to_string(table.lines.size()) + " " + hex64(table.digest) + "\n";
    for (const RatesLine& line : table.lines) {
        text += std::to_string(line.returned);
        for (double r : line.rates) {
            text += ' ';
            text += hex64(contract::bits_of(r));
        }
        text += '\n';
    }
    return text;
}

struct BadTable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads what table_text() wrote; BadTable names the line that is not so.
RatesTable parse_table(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    const auto next = [&](const char* what) {
        if (!std::getline(in, line)) throw BadTable(name + " ends before " + what);
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
    };
    const auto bad = [&](const std::string& what) {
        return BadTable(name + " line " + std::to_string(number) + ": " + what);
    };
    RatesTable table;
    next("its first line");
    if (line != kMagic) throw bad(std::string("not a rates file (it begins \"") + kMagic + "\")");
    next("the model");
    if (line.rfind("model ", 0) != 0) throw bad("expected \"model fixed|cell|any\"");
    table.model = line.substr(6);
    next("the plug-in's name");
    if (line.rfind("plugin ", 0) != 0) throw bad("expected \"plugin NAME\"");
    table.plugin = line.substr(7);
    next("the inputs");
    unsigned long long count = 0, digest = 0;
    char extra = 0;
    if (std::sscanf(line.c_str(), "inputs %llu %llx %c", &count, &digest, &extra) != 2) {
        throw bad("expected \"inputs COUNT DIGEST\"");
    }
    table.digest = digest;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        long returned = 0;
        unsigned long long bits[4];
        if (std::sscanf(line.c_str(), "%ld %llx %llx %llx %llx %c", &returned, &bits[0], &bits[1], &bits[2],
                        &bits[3], &extra) != 5) {
            throw bad("expected RXNS's result and four rates in hexadecimal");
        }
        RatesLine r;
        r.returned = std::int32_t(returned);
        for (int n = 0; n < 4; ++n) r.rates[n] = contract::from_bits(bits[n]);
        table.lines.push_back(r);
    }
    if (table.lines.size() != count) {
        throw BadTable(name + " holds " + std::to_string(table.lines.size()) + " calls, not the " +
                       std::to_string(count) + " its inputs line says (is it cut off?)");
    }
    return table;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// --constants, or fixedchain's built-in set: the constants the generated inputs are found for.
chain::ChainConstants fixedchain_constants(const std::vector<double>& c) {
    if (c.size() != 7) return fixedchain::kBuiltinConstants;
    return {c[0], c[1], c[2], c[3], c[4], c[5], c[6]};
}

Target target_of(const RatesRequest& r, const std::string& plugin) {
    Target t;
    t.plugin = path_from_utf8(plugin);
    t.model = model_of(r.model);
    t.constants = fixedchain_constants(r.constants);
    return t;
}

// Thrown when one side's rates cannot be had: the message says which and why.
struct NoRates : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The rates of `plugin`, computed by a child process of this program.
RatesTable rates_from_child(const RatesRequest& r, const std::string& plugin) {
    static int serial = 0;
    const std::string stem = "rxnscheck-rates-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path file = folder / (stem + ".txt");
    const ChildOutputFiles streams{folder / (stem + ".stdout"), folder / (stem + ".stderr")};
    // Named by its absolute path, so that the child finds it in whatever folder it runs.
    std::vector<std::string> arguments{utf8_of(std::filesystem::absolute(path_from_utf8(plugin))), "--model",
                                       r.model};
    if (!r.constants.empty()) {
        arguments.push_back("--constants");
        for (double c : r.constants) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", c);
            arguments.push_back(text);
        }
    }
    arguments.insert(arguments.end(), {"--rates-to", utf8_of(file)});
    const auto limit = std::chrono::milliseconds(static_cast<long long>(r.timeout * 1000));
    ChildEnd end;
    std::string text;
    try {
        end = run_self(arguments, limit, streams);
    } catch (...) {
        std::error_code ignored;
        for (const auto* f : {&file, &streams.out, &streams.err}) std::filesystem::remove(*f, ignored);
        throw;
    }
    text = read_file(file);
    std::error_code ignored;
    for (const auto* f : {&file, &streams.out, &streams.err}) std::filesystem::remove(*f, ignored);

    const std::string who = decaychain::printable(plugin);
    const std::string advice = " (rxnscheck " + who + " --model " + r.model + " says which check fails)";
    if (end.timed_out) {
        throw NoRates(who + ": no rates within " + std::to_string(static_cast<long long>(r.timeout)) +
                      " s: the plug-in hangs" + advice);
    }
    if (!end.exited || end.code != 0) {
        std::string what = end.exited ? "exited with status " + std::to_string(end.code) : "was killed by " + end.killed_by;
        const std::size_t crash = text.find("crash: ");
        if (crash != std::string::npos) {
            what = text.substr(crash + 7);
            while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
            what = "crashed: " + what;
        } else if (end.exited && end.code == 2 && text.rfind("UNLOADABLE\n", 0) == 0) {
            throw NoRates(who + ": cannot be loaded: " + decaychain::printable(text.substr(11)));
        }
        throw NoRates(who + ": its rates could not be computed: the process " + decaychain::printable(what) + advice);
    }
    try {
        return parse_table(text, "the rates of " + who);
    } catch (const BadTable& error) {
        throw NoRates(error.what());
    }
}

std::string describe_case(const RatesCase& c, Model model) {
    return (model == Model::fixed ? std::string() : describe_cell(c.cell) + ", ") + describe_inputs(c.inputs);
}

std::string describe_line(const RatesLine& line) {
    return "returned " + std::to_string(line.returned) + ", rates " + describe_rates(line.rates);
}

bool same_bits(const RatesLine& a, const RatesLine& b) {
    if (a.returned != b.returned) return false;
    for (int n = 0; n < 4; ++n) {
        if (contract::bits_of(a.rates[n]) != contract::bits_of(b.rates[n])) return false;
    }
    return true;
}

// Whether the two differ only in NaNs' signs or payloads (worth saying: a rate law that
// gives NaN may pass another operand's NaN on after a rebuild).
bool only_nans_differ(const RatesLine& a, const RatesLine& b) {
    if (a.returned != b.returned) return false;
    for (int n = 0; n < 4; ++n) {
        const bool both_nan = std::isnan(a.rates[n]) && std::isnan(b.rates[n]);
        if (!both_nan && contract::bits_of(a.rates[n]) != contract::bits_of(b.rates[n])) return false;
    }
    return true;
}

// Written beside the target and renamed into place: whole or absent.
void write_whole(const std::string& path, const std::string& text) {
    const std::filesystem::path target = path_from_utf8(path);
    std::filesystem::path temporary = target;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw NoRates("cannot write " + decaychain::printable(path));
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw NoRates("cannot write " + decaychain::printable(path) + ": " + renamed.message());
    }
}

}  // namespace

int compute_rates_into(const Target& target, const std::string& file) {
    install_crash_reporter(file);
    const std::vector<RatesCase> cases = rates_cases(target);
    RatesTable table;
    table.model = model_name(target.model);
    table.plugin = decaychain::printable(utf8_of(target.plugin.filename()));
    table.digest = digest_of(cases);
    std::string text;
    try {
        loader::PluginLibrary plugin(target.plugin);
        GuardedHost host(target.model, kGrid);
        for (const RatesCase& c : cases) {
            loader::RxnsCall call = host.call_at(c.cell);
            const GuardedSpecies species(c.inputs);
            species.into(call);
            RatesLine line;
            line.returned = call_plugin(plugin.rxns(), call);
            line.rates = species.rates();
            table.lines.push_back(line);
        }
        text = table_text(table);
    } catch (const loader::PluginLoadError& error) {
        text = std::string("UNLOADABLE\n") + error.what();
        std::ofstream(path_from_utf8(file), std::ios::binary | std::ios::trunc) << text;
        return 2;
    }
    std::ofstream out(path_from_utf8(file), std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : 3;
}

int write_rates(const RatesRequest& request, const std::string& file) {
    try {
        const RatesTable table = rates_from_child(request, request.plugin);
        write_whole(file, table_text(table));
        std::cout << "rxnscheck: " << decaychain::printable(request.plugin) << ": the rates of "
                  << table.lines.size() << " calls written to " << decaychain::printable(file) << "\n";
        return 0;
    } catch (const NoRates& error) {
        std::cerr << "rxnscheck: " << error.what() << "\n";
        return 2;
    }
}

int same_as(const RatesRequest& request, const std::string& reference) {
    const std::string shown_reference = decaychain::printable(reference);
    const Target target = target_of(request, request.plugin);
    const std::vector<RatesCase> cases = rates_cases(target);
    try {
        // A file that begins as a rates file is one; anything else is a plug-in.
        const std::filesystem::path reference_path = path_from_utf8(reference);
        std::string head;
        {
            std::ifstream in(reference_path, std::ios::binary);
            head.resize(std::string(kMagic).size());
            if (!in.read(head.data(), std::streamsize(head.size()))) head.clear();
        }
        RatesTable theirs;
        if (head == kMagic) {
            std::error_code error;
            if (std::filesystem::file_size(reference_path, error) > (std::uintmax_t(64) << 20)) {
                throw NoRates(shown_reference + " is larger than any rates file (64 MiB)");
            }
            try {
                theirs = parse_table(read_file(reference_path), shown_reference);
            } catch (const BadTable& bad) {
                throw NoRates(bad.what());
            }
            if (theirs.model != request.model) {
                throw NoRates(shown_reference + " holds rates for --model " + decaychain::printable(theirs.model) +
                              ", not " + request.model);
            }
            if (theirs.digest != digest_of(cases) || theirs.lines.size() != cases.size()) {
                throw NoRates(shown_reference + " was written for other inputs (by another version of "
                              "rxnscheck, or with other --constants): write it again with this one");
            }
        } else {
            theirs = rates_from_child(request, reference);
        }
        const RatesTable ours = rates_from_child(request, request.plugin);
        if (ours.lines.size() != cases.size()) throw NoRates("the child computed another number of calls");

        std::vector<std::size_t> differing;
        bool only_nans = true;
        for (std::size_t n = 0; n < cases.size(); ++n) {
            if (same_bits(ours.lines[n], theirs.lines[n])) continue;
            differing.push_back(n);
            only_nans = only_nans && only_nans_differ(ours.lines[n], theirs.lines[n]);
        }
        const std::string shown_plugin = decaychain::printable(request.plugin);
        if (differing.empty()) {
            std::cout << "PASS same-as: all " << cases.size() << " calls give the same bits as " << shown_reference
                      << " (RXNS's result and every rate)\n";
            return 0;
        }
        std::cout << "FAIL same-as: " << differing.size() << " of " << cases.size()
                  << " calls give other bits than " << shown_reference
                  << (only_nans ? " (only in the sign or payload of NaN rates)" : "") << "\n";
        constexpr std::size_t kShown = 3;
        for (std::size_t shown = 0; shown < differing.size() && shown < kShown; ++shown) {
            const std::size_t n = differing[shown];
            std::cout << "  " << describe_case(cases[n], target.model) << "\n"
                      << "    " << shown_plugin << ": " << describe_line(ours.lines[n]) << "\n"
                      << "    " << shown_reference << ": " << describe_line(theirs.lines[n]) << "\n";
        }
        if (differing.size() > kShown) std::cout << "  ...\n";
        return 1;
    } catch (const NoRates& error) {
        std::cerr << "rxnscheck: --same-as: " << error.what() << "\n";
        return 2;
    }
}

}  // namespace rxnscheck
