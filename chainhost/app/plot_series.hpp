#pragma once

#include <cstddef>
#include <limits>

#include "chainhost/csv/byte_sink.hpp"
#include "chainhost/csv/csv_output.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "chainhost/engine/plot_options.hpp"
#include "chainhost/engine/scenario.hpp"

namespace chainhost {

// The smallest and largest positive value among those a picture draws (a log axis can show
// no other).
struct PositiveRange {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0;
    void add(double value) {
        if (!(value > 0) || value == std::numeric_limits<double>::infinity()) return;
        if (value < smallest) smallest = value;
        if (value > largest) largest = value;
    }
    void add(const PerSpecies& values) {
        for (double value : values) add(value);
    }
    bool empty() const { return !(largest > 0); }
};

// Whether values in `range` go on a log axis: as forced, or (automatic) when they span more
// than three decades. Never when no value is positive: such an axis would show nothing.
bool use_log_axis(PlotOptions::Scale scale, const PositiveRange& range);

// The rows of a picture's activities, "time,a1,a2,a3,a4": species n's decay constant times its
// amount (what decays per unit time, before the divisor), summed over every cell in storage
// order with each cell's own constants. Each output time is passed on to `next` first.
class ActivityWriter final : public OutputTimeObserver {
   public:
    ActivityWriter(const Scenario& scenario, OutputTimeObserver& next, ByteSink& rows);
    void at_time(std::size_t time_index, double time, const CellAmounts& cells,
                 const PerSpecies& totals) override;
    void finish() { rows_.flush(); }
    const PositiveRange& range() const { return range_; }

   private:
    const Scenario& scenario_;
    OutputTimeObserver& next_;
    CsvBuffer rows_;
    PositiveRange range_;
};

}  // namespace chainhost
