// The example fixedchain scenario states the plug-in's built-in constants in decimal, for
// verify to compare with: each must read back as exactly the double fixedchain computes with.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "contract/bits.hpp"
#include "fixedchain/builtin_constants.hpp"

namespace {

TEST(ExampleScenario, ChainConstantsAreTheBuiltinSetBitForBit) {
    const std::string path = FIXEDCHAIN_EXAMPLE_SCENARIO;
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot open " << path;
    const nlohmann::json scenario = nlohmann::json::parse(in);
    // Checked first because indexing a const json object with a missing key is undefined behaviour
    // in nlohmann::json, not a null result.
    ASSERT_TRUE(scenario.contains("chain_constants")) << path;
    const nlohmann::json& given = scenario["chain_constants"];

    const chain::ChainConstants& k = fixedchain::kBuiltinConstants;
    // Listed by hand: a constant added to ChainConstants is compared only once it has a row here,
    // and until then the scenario naming it fails the last loop.
    const std::pair<const char*, double> builtin[] = {{"k1", k.k1}, {"k2", k.k2}, {"k3", k.k3},
                                                      {"k4", k.k4}, {"y2", k.y2}, {"y3", k.y3},
                                                      {"y4", k.y4}};
    std::set<std::string> names;
    for (const auto& [name, value] : builtin) {
        names.insert(name);
        // Fatal, so that the get below never meets a missing key or a string such as "0.5", which
        // would throw.
        ASSERT_TRUE(given.contains(name) && given[name].is_number())
            << path << ": chain_constants." << name;
        const double stated = given[name].get<double>();
        // Bits, not values: == would accept -0.0 for 0.0.
        EXPECT_EQ(contract::bits_of(stated), contract::bits_of(value))
            << path << ": chain_constants." << name << " reads as " << contract::hex(stated)
            << ", fixedchain computes with " << contract::hex(value);
    }
    // The reverse direction: a misspelt or surplus name in the scenario matches no row above and
    // fails here.
    for (const auto& [name, value] : given.items()) {
        EXPECT_TRUE(names.count(name))
            << path << ": chain_constants." << name << " is not a constant";
    }
}

}  // namespace
