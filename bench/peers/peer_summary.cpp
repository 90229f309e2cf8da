/*
 * Prints one table per comparison and then a verdict on the goal. A first row whose program name
 * begins with "chainhost" is the reference, and the times of the rows after it are divided by its
 * time. The verdict builds up across the comparisons while their rows are printed, so it can only
 * come last.
 */
#include "bench/peers/peer_summary.hpp"

#include <cstdio>

namespace peers {

std::string short_number(double value) {
    // Three significant digits: 0.012345 becomes "0.0123" and 1234567 becomes "1.23e+06", well
    // within the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

void print_summary(const std::vector<Comparison>& comparisons, std::int64_t cells,
                   double error_floor, double fixed_seconds, std::ostream& out) {
    out << "\nchainhost against its peers: " << cells
        << " cells, one thread. error = the largest |computed - analytic| / max(|analytic|, "
        << short_number(error_floor)
        << ")\nover every cell, species and output time; each peer "
           "at the loosest tolerance (half-decade steps) as accurate as chainhost.\n"
           "time: `chainhost run` as a process, start-up, reading the scenario and writing the "
           "files and plot\nincluded ("
        << short_number(fixed_seconds)
        << " s for one cell); a "
           "peer's integration alone, its scenario already in memory.\n";
    bool all_ahead = true, any_compared = false;
    char line[200];
    for (const Comparison& c : comparisons) {
        out << "\n" << c.title << "\n";
        if (!c.note.empty()) out << "  " << c.note << "\n";
        std::snprintf(line, sizeof line, "  %-16s %8s %10s %10s %12s %12s %12s\n", "program",
                      "rtol", "error", "time s", "calls/cell", "steps/cell", "/ chainhost");
        out << line;
        // Without a reference the last column stays "-" and the comparison has no say in the
        // verdict.
        const PeerRow* reference =
            !c.rows.empty() && c.rows.front().program.starts_with("chainhost") ? &c.rows.front()
                                                                               : nullptr;
        for (const PeerRow& row : c.rows) {
            std::string versus = "-";
            if (reference && &row != reference) {
                versus = short_number(row.seconds / reference->seconds);
                // A less accurate peer still shows its ratio but does not count: 2 s against 1 s,
                // with the larger error, prints "2 (less accurate)".
                if (row.error > reference->error) {
                    versus += " (less accurate)";
                } else {
                    any_compared = true;
                    // An equal time is not ahead, and one such peer settles the verdict for all
                    // comparisons.
                    all_ahead = all_ahead && row.seconds > reference->seconds;
                }
            }
            std::snprintf(line, sizeof line, "  %-16s %8s %10s %10s %12s %12s %12s\n",
                          row.program.c_str(), short_number(row.rtol).c_str(),
                          short_number(row.error).c_str(), short_number(row.seconds).c_str(),
                          row.calls_per_cell ? short_number(*row.calls_per_cell).c_str() : "-",
                          row.steps_per_cell ? short_number(*row.steps_per_cell).c_str() : "-",
                          versus.c_str());
            out << line;
        }
    }
    // all_ahead starts true, so any_compared must be tested first, or an empty run would read
    // "met".
    out << "\nGoal: chainhost ahead of every peer at equal accuracy: "
        << (!any_compared ? "not measured"
            : all_ahead   ? "met"
                          : "missed")
        << "\n";
}

}  // namespace peers
