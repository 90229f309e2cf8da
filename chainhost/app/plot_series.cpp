/*
 * Picks linear or logarithmic axes and writes the summed activity of each species as CSV rows,
 * while results also go to the next observer.
 */
#include "chainhost/app/plot_series.hpp"

#include <charconv>

namespace chainhost {

bool use_log_axis(PlotOptions::Scale scale, const PositiveRange& range) {
    // Without a positive value there is nothing to place on a log axis, so even an explicit log
    // gives way.
    if (range.empty() || scale == PlotOptions::Scale::linear) return false;
    if (scale == PlotOptions::Scale::log) return true;
    // Automatic goes log beyond a factor of 1000: 1 to 1000 stays linear, 1 to 1001 does not.
    return range.largest > 1000 * range.smallest;
}

ActivityWriter::ActivityWriter(const Scenario& scenario, OutputTimeObserver& next, ByteSink& rows)
    : scenario_(scenario), next_(next), rows_(rows, std::size_t(1) << 16) {
    rows_.text("time,a1,a2,a3,a4\n");
}

void ActivityWriter::at_time(std::size_t time_index, double time, const CellAmounts& cells,
                             const PerSpecies& totals) {
    next_.at_time(time_index, time, cells, totals);
    PerSpecies activity{};
    const std::int64_t count = scenario_.cell_count();
    for (std::int64_t cell = 0; cell < count; ++cell) {
        // Constants are fetched per cell, so activity is summed cell by cell rather than derived
        // from `totals`.
        const chain::ChainConstants k = scenario_.constants_at(cell);
        const PerSpecies& c = cells[cell];
        activity[0] += k.k1 * c[0];
        activity[1] += k.k2 * c[1];
        activity[2] += k.k3 * c[2];
        activity[3] += k.k4 * c[3];
    }
    char text[32];
    rows_.text(std::string_view(
        text, std::size_t(std::to_chars(text, text + sizeof text, time).ptr - text)));
    rows_.amounts_row_end(activity);
    range_.add(activity);
}

}  // namespace chainhost
