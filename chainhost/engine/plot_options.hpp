#pragma once

namespace chainhost {

// How chain.png (and chain.svg) are drawn: the scenario's "plot" object, or --svg.
struct PlotOptions {
    enum class Scale { automatic, linear, log };
    enum class Quantity { amount, activity };
    // Amounts (or activities) on a log axis when they span more than three decades
    // (automatic), or as forced.
    Scale scale = Scale::automatic;
    Scale time_scale = Scale::linear;  // linear or log, never automatic
    // amount: the totals of totals.csv; activity: k_n x amount, summed over the cells with
    // each cell's own constants.
    Quantity quantity = Quantity::amount;
    bool svg = false;  // chain.svg beside chain.png
};

}  // namespace chainhost
