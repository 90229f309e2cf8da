#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace peers {

// One program's run of one comparison.
struct PeerRow {
    std::string program;
    double rtol = 0;   // the tolerance it was given
    double error = 0;  // its largest error against the analytic solution
    double seconds = 0;
    std::optional<double> calls_per_cell{}, steps_per_cell{};
};

// chainhost first, then its peers at the accuracy chainhost reached.
struct Comparison {
    std::string title;
    std::vector<PeerRow> rows{};
    std::string note{};  // why a row is missing, if one is
};

std::string short_number(double value);

// The table of every comparison, each peer's time over chainhost's, and the goal: chainhost
// ahead of every peer that is at least as accurate.
// `fixed_seconds` is what a chainhost run costs besides integrating (a run of one cell).
void print_summary(const std::vector<Comparison>& comparisons, std::int64_t cells,
                   double error_floor, double fixed_seconds, std::ostream& out);

}  // namespace peers
