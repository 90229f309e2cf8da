#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "chainhost/engine/scenario.hpp"

namespace chainhost {

// Checks a scenario document. `origin` names it in messages; a relative plug-in path will be
// taken from `base_directory`. Every problem is an InputError naming the origin and the field.
Scenario scenario_from_json(const nlohmann::json& document, const std::string& origin,
                            const std::filesystem::path& base_directory);

// Reads, parses and checks a scenario file.
Scenario read_scenario_file(const std::filesystem::path& path);

}  // namespace chainhost
