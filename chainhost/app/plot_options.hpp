#pragma once

#include <filesystem>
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
// else. `plugin_file` is the scenario's plug-in, found already (plugin_path).
void check_plot_options(const Scenario& scenario, const std::filesystem::path& plugin_file);

}  // namespace chainhost
