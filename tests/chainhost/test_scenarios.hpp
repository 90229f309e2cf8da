#pragma once

// The scenarios chainhost's tests run, each a base scenario plus a JSON merge patch (RFC 7396:
// an object patches field by field, null removes a field), so a test states only what it
// changes.
#include <filesystem>
#include <nlohmann/json.hpp>

namespace chainhost_tests {

// `scenario` with `patch` merged in.
nlohmann::json patched(nlohmann::json scenario, const nlohmann::json& patch);

// cellchain in two cells (k3 0.002, k4 0.001 in both) from 100 units of species 1, every
// 100 time units up to 1000, rtol 1e-8 and atol 1e-10: quick to run and to verify.
nlohmann::json cellchain_scenario(const nlohmann::json& patch = nlohmann::json::object());

// The demo's fixedchain scenario (one cell, the plug-in's own constants as chain_constants,
// every 50 time units up to 6000, rtol 1e-10 and atol 1e-12), as chainhost builds it.
nlohmann::json fixedchain_scenario(const nlohmann::json& patch = nlohmann::json::object());

// Writes `scenario` as the JSON text of a scenario file.
void write_scenario(const std::filesystem::path& file, const nlohmann::json& scenario);

}  // namespace chainhost_tests
