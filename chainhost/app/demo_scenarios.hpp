#pragma once

#include <string>
#include <vector>

namespace chainhost {

// A scenario built into chainhost, as the JSON text a user would write.
struct DemoScenario {
    std::string name;         // also the output folder's name
    std::string description;  // one line for the table's heading
    std::string json;
};

// fixedchain in one cell from 100 units of species 1, long enough for all four species to
// rise and fall; cellchain over a 20 x 20 x 5 grid whose k3 and k4 vary from cell to cell,
// k3 passing through k2 (coincident decay rates) halfway along axis 1.
std::vector<DemoScenario> demo_scenarios();

}  // namespace chainhost
