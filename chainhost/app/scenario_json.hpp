#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "chainhost/app/json_document.hpp"
#include "chainhost/engine/scenario.hpp"

namespace chainhost {

// Checks a scenario document. `origin` names it in messages; a relative plug-in path will be
// taken from `base_directory`. Every problem is an InputError naming the origin and the field.
// `number_arrays`, when given, holds the cell_values arrays as parse_json_document read them
// ("cell_values.k3", "cell_values.k4"); they are moved into the scenario.
Scenario scenario_from_json(const nlohmann::json& document, const std::string& origin,
                            const std::filesystem::path& base_directory,
                            NumberArrays* number_arrays = nullptr);

// Reads, parses and checks a scenario file. Memory running out while it is read is an
// OutOfMemory naming the file.
Scenario read_scenario_file(const std::filesystem::path& path);

}  // namespace chainhost
