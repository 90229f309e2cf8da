#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "chainhost/engine/plot_options.hpp"
#include "chainhost/engine/scenario.hpp"

namespace chainhost {

// The scenario's "plot" object: {"scale": "auto" | "linear" | "log", "time_scale": "linear" |
// "log", "quantity": "amount" | "activity", "svg": true | false}, every field optional. A
// problem is an InputError naming `origin` and the field ("plot.scale").
PlotOptions read_plot_options(const nlohmann::json& value, const std::string& origin);

// Refuses (InputError naming the field) a plot chainhost cannot draw for this scenario:
// activities need each species' decay constant in every cell, which chainhost knows from
// "chain_constants", or for cellchain from host_constants and cell_values, and from nothing
// else.
void check_plot_options(const Scenario& scenario);

}  // namespace chainhost
