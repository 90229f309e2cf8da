#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chain/cell_values.hpp"
#include "chain/chain_constants.hpp"
#include "chainhost/engine/integration_method.hpp"
#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/plot_options.hpp"

namespace chainhost {

// One value per cell, or one value for every cell.
class CellField {
   public:
    CellField() = default;
    explicit CellField(std::vector<double> values) : values_(std::move(values)) {}
    // Cells are numbered from 0, axis 1 fastest.
    double at(std::int64_t cell) const {
        return values_.size() == 1 ? values_[0] : values_[static_cast<std::size_t>(cell)];
    }
    bool uniform() const { return values_.size() == 1; }

   private:
    std::vector<double> values_{0.0};
};

// Everything a run needs, checked: a Scenario that exists is valid.
struct Scenario {
    std::string origin;               // the file (or built-in name) messages refer to
    std::string name;                 // for the plot's title
    std::string plugin;               // as written: a bare name or a path
    std::filesystem::path directory;  // a relative plug-in path is taken from here
    chain::GridExtents grid{1, 1, 1};
    std::array<double, 5> host_constants{};  // k1 k2 y2 y3 y4, as passed to RXNS
    CellField k3, k4;                        // cell_values(i, j, k, 1) and (i, j, k, 2)
    // The plug-in's own constants, when it has them; otherwise they follow from
    // host_constants and the cell's k3, k4.
    std::optional<chain::ChainConstants> chain_constants;
    PerSpecies amounts{};   // initial amounts, the same in every cell
    PerSpecies divisors{};  // passed to RXNS as they are
    double end_time = 0, output_interval = 0, rtol = 0, atol = 0;
    bool all_cells = true;                       // every cell is an output cell, in storage order
    std::vector<chain::CellIndex> output_cells;  // otherwise these, in this order
    Method method = Method::automatic;
    // Step attempts a cell may take over the whole run; 0 means the default (a million, plus
    // two per output time).
    std::int64_t max_steps_per_cell = 0;
    PlotOptions plot;  // how the picture is drawn; nothing else reads it

    std::int64_t cell_count() const { return chain::cell_value_block(grid); }
    // The constants the chain has at a cell (numbered from 0, axis 1 fastest).
    chain::ChainConstants constants_at(std::int64_t cell) const;
};

}  // namespace chainhost
