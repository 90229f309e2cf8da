/*
 * Reads, cell by cell, the 4 x 4 matrix by which a plug-in's rates depend on the amounts, and
 * reports each distinct matrix once. probe_command drives it: it loads the scenario and the
 * plug-in, probes the cells in offset order and groups them through a map from a matrix's bits to
 * its index in a vector. The first cell that fails ends the run with a report of its own, so the
 * list of operators is printed only after every cell has passed. The text and JSON forms take the
 * matrix's form and implied constants from the same helpers, which keeps the two in agreement.
 */
#include "chainhost/app/probe_command.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "chainhost/app/exit_status.hpp"
#include "platform/utf8.hpp"
#include "chainhost/app/scenario_json.hpp"
#include "chainhost/app/session.hpp"
#include "chainhost/engine/exact_propagation.hpp"
#include "chainhost/engine/linear_probe.hpp"
#include "chainhost/engine/rxns_inputs.hpp"
#include "chainhost/engine/text_format.hpp"
#include "decaychain/terminal_text.hpp"

using decaychain::printable;

namespace chainhost {
namespace {

using nlohmann::json;

// A distinct matrix, the number of cells that share it and the first cell it was found at. It is
// created with a count of 0; probe_command then counts each cell, the first included.
struct Operator {
    RateMatrix a{};
    std::int64_t cells = 0;
    chain::CellIndex first{};
};

// An operator's entries as bits, so that cells are grouped when their operators are the same
// doubles, -0 apart from 0 included.
using OperatorKey = std::array<std::uint64_t, 16>;

// Copies 128 bytes, so RateMatrix has to stay 16 doubles laid out without gaps. Ordering the map
// by the doubles themselves would merge 0 with -0, and a NaN would break the ordering.
OperatorKey key_of(const RateMatrix& a) {
    OperatorKey key{};
    std::memcpy(key.data(), a.data(), sizeof key);
    return key;
}

// The comparison is exact: -0 counts as zero, while a tiny value or a NaN outside the two bands
// makes the matrix no chain. In row n = 2, for instance, columns 0 and 3 must be zero and columns
// 1 and 2 are free.
bool is_chain(const RateMatrix& a) {
    for (int n = 0; n < 4; ++n) {
        for (int m = 0; m < 4; ++m) {
            if ((m > n || m < n - 1) && a[n][m] != 0.0) return false;
        }
    }
    return true;
}

// A chain also has only zeros above its diagonal, so the narrower form is tried first.
const char* form_of(const RateMatrix& a) {
    if (is_chain(a)) return "chain";
    return lower_triangular(a) ? "lower triangular" : "not triangular";
}

// k1..k4 and y2..y4 (y_n empty where k_(n-1) is zero or a value is not finite).
struct ImpliedChain {
    std::array<double, 4> k{};
    std::array<std::optional<double>, 4> y{};  // y[0] unused
};

// Undoes the division by the divisors. With d = 2 for the first two species, a[0][0] = -0.5 gives
// k1 = 1, and a[1][0] = 0.25 then gives y2 = 0.25 * 2 / 1 = 0.5. The k loop runs first because
// each yield divides by the k of the species before it.
ImpliedChain implied_chain(const RateMatrix& a, const PerSpecies& d) {
    ImpliedChain chain;
    for (int n = 0; n < 4; ++n) chain.k[std::size_t(n)] = -a[n][n] * d[n];
    for (int n = 1; n < 4; ++n) {
        // A zero k makes this an infinity or a NaN, which the test below turns into an empty
        // yield.
        const double y = a[n][n - 1] * d[n] / chain.k[std::size_t(n - 1)];
        if (std::isfinite(y)) chain.y[std::size_t(n)] = y;
    }
    return chain;
}

// JSON has no way to write an infinity or a NaN.
json number_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

json cell_json(const chain::CellIndex& cell) { return json::array({cell.i, cell.j, cell.k}); }

void print_text(const Scenario& s, const std::filesystem::path& scenario_path,
                const std::filesystem::path& plugin_file, const std::vector<Operator>& operators,
                std::ostream& report) {
    report << "probe " << printable(::platform::utf8_of(scenario_path)) << ": "
           << printable(::platform::utf8_of(plugin_file.filename())) << ", " << s.cell_count()
           << (s.cell_count() == 1 ? " cell" : " cells") << ": linear at every cell ("
           << kProbeCallsPerCell << " RXNS calls per cell), " << operators.size()
           << (operators.size() == 1 ? " distinct operator\n" : " distinct operators\n");
    for (std::size_t o = 0; o < operators.size(); ++o) {
        const Operator& op = operators[o];
        report << "\noperator " << o + 1 << ": " << op.cells << (op.cells == 1 ? " cell" : " cells")
               << ", the first " << cell_text(op.first) << "; " << form_of(op.a) << "\n";
        report << "  rates = A amounts, A =\n";
        for (int n = 0; n < 4; ++n) {
            // Four columns of 24, their spaces and the newline take 102 characters, which leaves
            // room in 160.
            char line[160];
            std::snprintf(line, sizeof line, "  %24s %24s %24s %24s\n",
                          full_precision(op.a[n][0]).c_str(), full_precision(op.a[n][1]).c_str(),
                          full_precision(op.a[n][2]).c_str(), full_precision(op.a[n][3]).c_str());
            report << line;
        }
        // The constants have a meaning only for a chain; other operators end with their matrix.
        if (!is_chain(op.a)) continue;
        const ImpliedChain chain = implied_chain(op.a, s.divisors);
        report << "  the chain it implies with the scenario's divisors:";
        for (int n = 0; n < 4; ++n)
            report << " k" << n + 1 << " " << shortest(chain.k[std::size_t(n)]);
        for (int n = 1; n < 4; ++n) {
            const auto& y = chain.y[std::size_t(n)];
            report << " y" << n + 1 << " " << (y ? shortest(*y) : std::string("undetermined"));
        }
        report << "\n";
    }
}

json operators_json(const Scenario& s, const std::vector<Operator>& operators) {
    json list = json::array();
    for (const Operator& op : operators) {
        json matrix = json::array();
        for (int n = 0; n < 4; ++n) {
            matrix.push_back(json::array({op.a[n][0], op.a[n][1], op.a[n][2], op.a[n][3]}));
        }
        json entry = {{"cells", op.cells},
                      {"first_cell", cell_json(op.first)},
                      {"form", form_of(op.a)},
                      {"matrix", std::move(matrix)}};
        if (is_chain(op.a)) {
            const ImpliedChain chain = implied_chain(op.a, s.divisors);
            static constexpr const char* kRateNames[] = {"k1", "k2", "k3", "k4"};
            static constexpr const char* kYieldNames[] = {"", "y2", "y3", "y4"};
            json constants = json::object();
            for (std::size_t n = 0; n < 4; ++n)
                constants[kRateNames[n]] = number_or_null(chain.k[n]);
            for (std::size_t n = 1; n < 4; ++n) {
                constants[kYieldNames[n]] = chain.y[n] ? json(*chain.y[n]) : json(nullptr);
            }
            entry["chain_constants"] = std::move(constants);
        }
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

int probe_command(const std::filesystem::path& scenario_path, bool as_json, std::ostream& report) {
    const Scenario s = read_scenario_file(scenario_path);
    // Held for the whole function, because the probes call into the loaded library through rxns().
    const loader::PluginLibrary plugin = load_fresh_plugin(s, plugin_path(s));
    const RxnsInputs inputs = rxns_inputs(s);

    std::vector<Operator> operators;
    std::map<OperatorKey, std::size_t> seen;
    // Offsets rise from 0, so the cell recorded as an operator's first is the one with the lowest
    // offset.
    for (std::int64_t cell = 0; cell < s.cell_count(); ++cell) {
        const chain::CellIndex index = chain::cell_at_offset(cell, s.grid);
        const CellRates rates(plugin.rxns(), inputs, index);
        const CellProbe probe = probe_cell(rates, cell, s.amounts, 0.0);
        if (probe.failure) {
            const std::string failure = probe_failure_text(*probe.failure, index);
            if (as_json) {
                const json document = {{"scenario", ::platform::utf8_of(scenario_path)},
                                       {"plugin", ::platform::utf8_of(plugin.path())},
                                       {"cells", s.cell_count()},
                                       {"rxns_calls_per_cell", kProbeCallsPerCell},
                                       {"linear", false},
                                       {"probe", probe.failure->probe},
                                       {"cell", cell_json(index)},
                                       {"detail", probe.failure->detail}};
                // The replace handler puts a substitute character for bytes that are not valid
                // UTF-8, where the default handler would throw.
                report << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
            } else {
                report << "probe " << printable(::platform::utf8_of(scenario_path)) << ": "
                       << printable(s.plugin) << " is not linear: " << printable(failure) << "\n";
            }
            return kVerifyFailed;
        }
        // operators.size() is the index the matrix will have if it is new: 0 for the first, 1 for
        // the next distinct one. A known key keeps its old index. The push has to follow at once,
        // or map and vector would fall out of step.
        const auto [at, inserted] =
            seen.try_emplace(key_of(probe.operator_matrix), operators.size());
        if (inserted) operators.push_back({probe.operator_matrix, 0, index});
        ++operators[at->second].cells;
    }

    if (as_json) {
        const json document = {{"scenario", ::platform::utf8_of(scenario_path)},
                               {"plugin", ::platform::utf8_of(plugin.path())},
                               {"cells", s.cell_count()},
                               {"rxns_calls_per_cell", kProbeCallsPerCell},
                               {"linear", true},
                               {"operators", operators_json(s, operators)}};
        report << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    } else {
        print_text(s, scenario_path, plugin.path(), operators, report);
    }
    return kSuccess;
}

}  // namespace chainhost
