// rxnscheck --same-as and --write-rates: a plug-in's rates for every generated input, in a
// child process of its own per plug-in (a crash is that side's, and two plug-ins of one
// name never share a process), compared bit for bit or written to a file.
#include "rxnscheck/check_inputs.hpp"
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
#include "loader/plugin_library.hpp"
#include "platform/child_process.hpp"
#include "platform/program_path.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/guarded_host.hpp"
#include "rxnscheck/self_child.hpp"
#include "rxnscheck/utf8_text.hpp"
#include "rxnscheck/whole_file.hpp"

namespace rxnscheck {
namespace {

// The first line of a rates file. parse_table() demands it as a whole line, and same_as() compares
// a reference's leading bytes with it to tell a rates file from a plug-in, so a change here makes
// existing rates files unreadable.
constexpr const char* kMagic = "rxnscheck rates 1";

// One call of the comparison, where and with what, and its result: what RXNS returned and the
// four rates.
struct RatesLine {
    // Held as a string of its own, because lines read back by parse_table() take it from the
    // file's text.
    std::string kind;  // the family of the inputs, for reports
    chain::CellIndex cell{1, 1, 1};
    PerSpecies amounts{}, divisors{};
    std::int32_t returned = 0;
    PerSpecies rates{};
};

struct RatesTable {
    std::string model, plugin;
    std::vector<RatesLine> lines;
};

// Anything but "fixed" or "cell" becomes Model::any; an unknown word is not refused here.
Model model_of(const std::string& model) {
    return model == "fixed" ? Model::fixed : model == "cell" ? Model::cell : Model::any;
}

// The inverse of model_of() for the three words, used for the header's model line.
const char* model_name(Model m) {
    return m == Model::fixed ? "fixed" : m == Model::cell ? "cell" : "any";
}

// Every generated and hostile input at the host's default cell, then (for a plug-in that may
// read the cell) one ordinary input at every cell of the grid; no results yet.
std::vector<RatesLine> generated_calls(const Target& t) {
    // The host is made here just to ask for its default cell; no call is made through it.
    GuardedHost host(t.model, kCheckGrid);
    std::vector<RatesLine> calls;
    // The order matters: same_as() pairs the two sides' results by position, so both children must
    // list the same calls in the same sequence.
    for (const auto& inputs : {generated_inputs(t.constants), hostile_inputs()}) {
        for (const CallInputs& c : inputs)
            calls.push_back({c.kind, host.default_cell(), c.amounts, c.divisors});
    }
    // A fixed-model plug-in gets no calls from this loop. Otherwise it adds n1 * n2 * n3 calls,
    // with cell indices counted from 1 up to and including the extent, and i changing fastest.
    if (t.model != Model::fixed) {
        for (std::int32_t k = 1; k <= kCheckGrid.n3; ++k) {
            for (std::int32_t j = 1; j <= kCheckGrid.n2; ++j) {
                for (std::int32_t i = 1; i <= kCheckGrid.n1; ++i) {
                    // The amounts and divisors are the same at every cell, so within this family
                    // only the cell index varies from call to call.
                    calls.push_back({"every cell", {i, j, k}, {1, 2, 3, 4}, {1, 1.5, 2, 2.5}});
                }
            }
        }
    }
    return calls;
}

// Zero-padded to 16 digits, so that 1.0, whose bits are 3FF0000000000000, and 0.0 take the same
// width. The 16 digits and the terminating null fit the 20 characters.
std::string hex64(std::uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIX64, value);
    return text;
}

// The file: a header, then one line per call, its inputs and its result in hexadecimal bits:
// "I J K  A1 A2 A3 A4  D1 D2 D3 D4  RETURNED  R1 R2 R3 R4  | KIND". The inputs are in the
// file, so that the other side is run on exactly these, whatever its rxnscheck generates.
std::string table_text(const RatesTable& table) {
    // The count in the header is what lets parse_table() notice a file that ends early at a line
    // break.
    std::string text = std::string(kMagic) + "\nmodel " + table.model + "\nplugin " + table.plugin +
                       "\ncalls " + std::to_string(table.lines.size()) + "\n";
    for (const RatesLine& line : table.lines) {
        for (std::int32_t n : {line.cell.i, line.cell.j, line.cell.k}) {
            text += std::to_string(n);
            text += ' ';
        }
        for (const PerSpecies* values : {&line.amounts, &line.divisors}) {
            for (double v : *values) {
                // Doubles go out as their bits and not as decimal text, so that negative zero and
                // a NaN's payload come back unchanged.
                text += ' ';
                text += hex64(contract::bits_of(v));
            }
            text += ' ';
        }
        text += ' ';
        text += std::to_string(line.returned);
        text += ' ';
        for (double r : line.rates) {
            text += ' ';
            text += hex64(contract::bits_of(r));
        }
        // The kind comes last, after a bar, because it is free text with spaces ("every cell"),
        // while the fields before it are separated by blanks alone.
        text += "  | ";
        text += line.kind;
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
    // Reads one header line into `line` and counts it, so that bad() can name it. `what` completes
    // the message when the text ends too soon. A '\r' at the end is dropped, which lets a file
    // with CRLF line ends be read as well.
    const auto next = [&](const char* what) {
        if (!std::getline(in, line)) throw BadTable(name + " ends before " + what);
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
    };
    // Makes the exception without throwing it; the caller writes `throw bad(...)`.
    const auto bad = [&](const std::string& what) {
        return BadTable(name + " line " + std::to_string(number) + ": " + what);
    };
    RatesTable table;
    next("its first line");
    if (line != kMagic) throw bad(std::string("not a rates file (it begins \"") + kMagic + "\")");
    next("the model");
    // rfind() with position 0 is a test for the prefix. The word after it is taken as it stands,
    // and same_as() compares it with the requested model.
    if (line.rfind("model ", 0) != 0) throw bad("expected \"model fixed|cell|any\"");
    table.model = line.substr(6);
    next("the plug-in's name");
    if (line.rfind("plugin ", 0) != 0) throw bad("expected \"plugin NAME\"");
    table.plugin = line.substr(7);
    next("the number of calls");
    unsigned long long count = 0;
    char extra = 0;
    // The trailing %c catches anything left over: "calls 12" converts one field and is accepted,
    // "calls 12 x" converts two and is refused.
    if (std::sscanf(line.c_str(), "calls %llu %c", &count, &extra) != 1)
        throw bad("expected \"calls COUNT\"");
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first bar ends the numbers, so a kind that itself holds " | " is still read whole.
        const std::size_t bar = line.find(" | ");
        RatesLine r;
        long cell[3] = {0, 0, 0}, returned = 0;
        unsigned long long bits[12];
        // Sixteen conversions make a good line: 3 cell indices, 8 input values, the returned
        // number and 4 rates. The last %c would be a seventeenth, so extra text before the bar is
        // refused just as a missing field is. An empty line fails here too.
        const int fields = std::sscanf(
            line.substr(0, bar).c_str(),
            "%ld %ld %ld %llx %llx %llx %llx %llx %llx %llx %llx %ld %llx %llx %llx %llx %c",
            &cell[0], &cell[1], &cell[2], &bits[0], &bits[1], &bits[2], &bits[3], &bits[4],
            &bits[5], &bits[6], &bits[7], &returned, &bits[8], &bits[9], &bits[10], &bits[11],
            &extra);
        if (bar == std::string::npos || fields != 16) {
            throw bad(
                "expected a cell, four amounts, four divisors, RXNS's result, four rates and \" | "
                "KIND\"");
        }
        r.kind = line.substr(bar + 3);
        r.cell = {std::int32_t(cell[0]), std::int32_t(cell[1]), std::int32_t(cell[2])};
        // The twelve values lie in the order table_text() writes them: 0 to 3 are amounts, 4 to 7
        // divisors, 8 to 11 rates.
        for (int n = 0; n < 4; ++n) {
            r.amounts[n] = contract::from_bits(bits[n]);
            r.divisors[n] = contract::from_bits(bits[4 + n]);
            r.rates[n] = contract::from_bits(bits[8 + n]);
        }
        r.returned = std::int32_t(returned);
        table.lines.push_back(std::move(r));
    }
    // A file cut between two lines has nothing but well-formed lines left, so this comparison with
    // the header is what finds it.
    if (table.lines.size() != count) {
        throw BadTable(name + " holds " + std::to_string(table.lines.size()) + " calls, not the " +
                       std::to_string(count) + " its header says (is it cut off?)");
    }
    return table;
}

// Thrown when one side's rates cannot be had: the message says which and why.
struct NoRates : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The rates of `plugin`, computed by a child process of this program, for the calls of the
// rates file `calls_of` where one is given, else for the generated ones.
RatesTable rates_from_child(const RatesRequest& r, const std::string& plugin,
                            const std::string& calls_of = "") {
    // The result file and the two captured streams share one stem and differ in their endings. All
    // three are removed again whether or not the child could be run.
    const std::string stem = child_stem("rxnscheck-rates-");
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path file = folder / (stem + ".txt");
    // New files only: a name planted in the temporary folder (a link elsewhere) is refused.
    const platform::ChildStreams streams{folder / (stem + ".stdout"), folder / (stem + ".stderr"),
                                         true};
    // Named by its absolute path, so that the child finds it in whatever folder it runs.
    std::vector<std::string> arguments{utf8_of(std::filesystem::absolute(path_from_utf8(plugin))),
                                       "--model", r.model};
    // The child builds its own inputs when it gets no calls file, so it must be given the same
    // model and constants as this process.
    for (std::string& word : constants_arguments(r.constants)) arguments.push_back(std::move(word));
    arguments.insert(arguments.end(), {"--rates-to", utf8_of(file)});
    if (!calls_of.empty()) {
        arguments.insert(
            arguments.end(),
            {"--rates-calls", utf8_of(std::filesystem::absolute(path_from_utf8(calls_of)))});
    }
    // The timeout is in seconds and may have a fraction: 2.5 becomes 2500 ms.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(r.timeout * 1000));
    platform::ChildRequest child;
    child.program = platform::program_to_start_again();
    child.arguments = arguments;
    child.output = streams;
    child.time_limit = limit;
    child.name = "a child process";
    platform::ChildEnd end;
    std::string text;
    try {
        end = platform::run_child(child);
    } catch (...) {
        std::error_code ignored;
        for (const auto* f : {&file, &streams.out, &streams.err})
            std::filesystem::remove(*f, ignored);
        throw;
    }
    // Must come before the removal below. A file that is absent or cannot be read gives empty
    // text, which parse_table() refuses as ending before its first line, so it can never pass for
    // a table without calls.
    text = read_file(file).value_or("");
    std::error_code ignored;
    for (const auto* f : {&file, &streams.out, &streams.err}) std::filesystem::remove(*f, ignored);

    const std::string who = decaychain::printable(plugin);
    const std::string advice =
        " (rxnscheck " + who + " --model " + r.model + " says which check fails)";
    // Tested before the exit status, so that a child stopped for taking too long is reported as a
    // hang and not by how it ended.
    if (end.timed_out) {
        throw NoRates(who + ": no rates within " +
                      std::to_string(static_cast<long long>(r.timeout)) + " s: the plug-in hangs" +
                      advice);
    }
    // The result file doubles as the channel for errors. A "crash: " message is looked for first,
    // then status 2 with the UNLOADABLE or BAD first line that compute_rates_into() writes.
    // Whatever matches none of these is reported by its exit status or by what killed it.
    if (!end.exited || end.code != 0) {
        std::string what = end.exited ? "exited with status " + std::to_string(end.code)
                                      : "was killed by " + end.killed_by;
        const std::size_t crash = text.find("crash: ");
        if (crash != std::string::npos) {
            // 7 is the length of "crash: "; likewise the 11 and 4 below skip "UNLOADABLE\n" and
            // "BAD\n".
            what = text.substr(crash + 7);
            while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
            what = "crashed: " + what;
        } else if (end.exited && end.code == 2 && text.rfind("UNLOADABLE\n", 0) == 0) {
            throw NoRates(who + ": cannot be loaded: " + decaychain::printable(text.substr(11)));
        } else if (end.exited && end.code == 2 && text.rfind("BAD\n", 0) == 0) {
            // The plug-in is not named here, because the message is about the calls file and
            // already carries that file's name.
            throw NoRates(decaychain::printable(text.substr(4)));
        }
        throw NoRates(who + ": its rates could not be computed: the process " +
                      decaychain::printable(what) + advice);
    }
    // A table that will not parse becomes NoRates, so that write_rates() and same_as() have one
    // kind of failure to handle.
    try {
        return parse_table(text, "the rates of " + who);
    } catch (const BadTable& error) {
        throw NoRates(error.what());
    }
}

// The cell is left out for the fixed model, whose generated calls all use the host's default one.
std::string describe_call(const RatesLine& c, Model model) {
    const CallInputs inputs{c.kind.c_str(), c.amounts, c.divisors};
    return (model == Model::fixed ? std::string() : describe_cell(c.cell) + ", ") +
           describe_inputs(inputs);
}

std::string describe_line(const RatesLine& line) {
    return "returned " + std::to_string(line.returned) + ", rates " + describe_rates(line.rates);
}

// Compares bits and not values: 0.0 and -0.0 are equal as doubles but differ here, and two NaNs
// with the same bits count as the same although == would say otherwise.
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
        // A rate that is NaN on both sides is passed over whatever its bits; any other rate must
        // match exactly. NaN against a number is therefore a real difference.
        const bool both_nan = std::isnan(a.rates[n]) && std::isnan(b.rates[n]);
        if (!both_nan && contract::bits_of(a.rates[n]) != contract::bits_of(b.rates[n]))
            return false;
    }
    return true;
}

// Whole or absent (whole_file.hpp).
void write_whole(const std::string& path, const std::string& text) {
    try {
        write_whole_file(path_from_utf8(path), text);
    } catch (const WholeFileError& error) {
        const std::string shown = decaychain::printable(path);
        // The reason is added for failures at steps other than the write itself. Throwing NoRates
        // lets write_rates() report this like a failed child, with status 2.
        throw NoRates(error.step() == WholeFileError::Step::write
                          ? "cannot write " + shown
                          : "cannot write " + shown + ": " + error.reason());
    }
}

}  // namespace

// The child's side of rates_from_child(): it makes the calls and leaves the table, or a marked
// message, in `file`. Status 0 means a table, 2 a plug-in that will not load or a calls file that
// will not parse, and 3 a stream that failed. The text is built in memory and written after the
// last call has returned, so a table is never written with some calls still to make.
int compute_rates_into(const Target& target, const std::string& file, const std::string& calls_of) {
    // Comes first, since loading the plug-in and calling it below can both crash. It is given the
    // same file in which the parent looks for "crash: ".
    install_crash_reporter(file);
    std::string text;
    try {
        RatesTable table;
        if (calls_of.empty()) {
            table.lines = generated_calls(target);
        } else {
            // The file's results are read along with its inputs, but the loop below overwrites
            // both the returned number and the rates with this plug-in's own.
            table.lines = parse_table(read_file(path_from_utf8(calls_of)).value_or(""),
                                      decaychain::printable(calls_of))
                              .lines;
        }
        table.model = model_name(target.model);
        table.plugin = decaychain::printable(utf8_of(target.plugin.filename()));
        // Loaded after the calls are known, so a malformed calls file is reported without running
        // any of the plug-in's code.
        loader::PluginLibrary plugin(target.plugin);
        GuardedHost host(target.model, kCheckGrid);
        // One host serves all calls, while the species arrays are made anew for each. They have to
        // be put into the call before it is made, and the rates read from them afterwards, while
        // `species` still exists.
        for (RatesLine& line : table.lines) {
            decaychain::RxnsCall call = host.call_at(line.cell);
            const GuardedSpecies species(
                CallInputs{line.kind.c_str(), line.amounts, line.divisors});
            species.into(call);
            line.returned = call_plugin(plugin.rxns(), call);
            line.rates = species.rates();
        }
        text = table_text(table);
    } catch (const loader::PluginLoadError& error) {
        std::ofstream(path_from_utf8(file), std::ios::binary | std::ios::trunc) << "UNLOADABLE\n"
                                                                                << error.what();
        return 2;
    } catch (const BadTable& error) {
        std::ofstream(path_from_utf8(file), std::ios::binary | std::ios::trunc) << "BAD\n"
                                                                                << error.what();
        return 2;
    }
    std::ofstream out(path_from_utf8(file), std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : 3;
}

int write_rates(const RatesRequest& request, const std::string& file) {
    try {
        // The child's table has been parsed by now and is written out again from its values, so a
        // partial or malformed result never reaches the user's file.
        const RatesTable table = rates_from_child(request, request.plugin);
        write_whole(file, table_text(table));
        std::cout << "rxnscheck: " << decaychain::printable(request.plugin) << ": the rates of "
                  << table.lines.size() << " calls written to " << decaychain::printable(file)
                  << "\n";
        return 0;
    } catch (const NoRates& error) {
        std::cerr << "rxnscheck: " << error.what() << "\n";
        return 2;
    }
}

// Returns 0 when every call gives the same bits, 1 when some differ and 2 when either side's rates
// cannot be had. A difference goes to standard output as a result, a failure to standard error.
int same_as(const RatesRequest& request, const std::string& reference) {
    const std::string shown_reference = decaychain::printable(reference);
    const Model model = model_of(request.model);
    try {
        // A file that begins as a rates file is one, and the plug-in is run on its calls;
        // anything else is a plug-in, and both are run on the generated calls.
        const std::filesystem::path reference_path = path_from_utf8(reference);
        std::string head;
        {
            std::ifstream in(reference_path, std::ios::binary);
            head.resize(std::string(kMagic).size());
            // A file shorter than the 17 characters of the magic, or one that cannot be opened,
            // leaves `head` empty and is so treated as a plug-in; the attempt to load it then
            // gives the message.
            if (!in.read(head.data(), std::streamsize(head.size()))) head.clear();
        }
        RatesTable theirs, ours;
        if (head == kMagic) {
            std::error_code error;
            // Checked before the file is read into memory. On an error file_size() returns the
            // largest value its type holds, so a file whose size cannot be had is refused here
            // too.
            if (std::filesystem::file_size(reference_path, error) > (std::uintmax_t(256) << 20)) {
                throw NoRates(shown_reference + " is larger than any rates file (256 MiB)");
            }
            try {
                theirs = parse_table(read_file(reference_path).value_or(""), shown_reference);
            } catch (const BadTable& bad) {
                throw NoRates(bad.what());
            }
            // The same inputs under another model are a different call, so results are compared
            // within one model only.
            if (theirs.model != request.model) {
                throw NoRates(shown_reference + " holds rates for --model " +
                              decaychain::printable(theirs.model) + ", not " + request.model);
            }
            // Passing the reference makes the child repeat the stored calls in their stored order,
            // which keeps the two tables in step even if the generated inputs have changed since
            // the file was written.
            ours = rates_from_child(request, request.plugin, reference);
        } else {
            // The reference runs first, so if neither plug-in gives rates, the message is about
            // the reference.
            theirs = rates_from_child(request, reference);
            ours = rates_from_child(request, request.plugin);
        }
        // The loop below indexes both tables with one counter, so equal lengths are what keeps it
        // in range.
        if (ours.lines.size() != theirs.lines.size())
            throw NoRates("the two sides made another number of calls");

        std::vector<std::size_t> differing;
        // Stays true while every differing call so far differs in NaN bits alone; one other
        // difference clears it for good. It is read only when `differing` is not empty.
        bool only_nans = true;
        for (std::size_t n = 0; n < ours.lines.size(); ++n) {
            if (same_bits(ours.lines[n], theirs.lines[n])) continue;
            differing.push_back(n);
            only_nans = only_nans && only_nans_differ(ours.lines[n], theirs.lines[n]);
        }
        const std::size_t calls = ours.lines.size();
        const std::string shown_plugin = decaychain::printable(request.plugin);
        if (differing.empty()) {
            std::cout << "PASS same-as: all " << calls << " calls give the same bits as "
                      << shown_reference << " (RXNS's result and every rate)\n";
            return 0;
        }
        std::cout << "FAIL same-as: " << differing.size() << " of " << calls
                  << " calls give other bits than " << shown_reference
                  << (only_nans ? " (only in the sign or payload of NaN rates)" : "") << "\n";
        constexpr std::size_t kShown = 3;
        // With five differing calls, the first three are described and "..." stands for the other
        // two; the FAIL line above has already given the full count.
        for (std::size_t shown = 0; shown < differing.size() && shown < kShown; ++shown) {
            const std::size_t n = differing[shown];
            std::cout << "  " << describe_call(ours.lines[n], model) << "\n"
                      << "    " << shown_plugin << ": " << describe_line(ours.lines[n]) << "\n"
                      << "    " << shown_reference << ": " << describe_line(theirs.lines[n])
                      << "\n";
        }
        if (differing.size() > kShown) std::cout << "  ...\n";
        return 1;
    } catch (const NoRates& error) {
        std::cerr << "rxnscheck: --same-as: " << error.what() << "\n";
        return 2;
    }
}

}  // namespace rxnscheck
