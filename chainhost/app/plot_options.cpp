/*
 * Turns the "plot" part of a scenario into PlotOptions and refuses activity plots whose decay
 * constants are not available. Reading looks at the JSON alone, field by field; the check needs
 * the scenario with its plot options filled in and the file of its plug-in. Both stop at the first
 * problem with an InputError whose message begins with the scenario's origin.
 */
#include "chainhost/app/plot_options.hpp"

#include <array>
#include <utility>

#include "platform/utf8.hpp"
#include "chainhost/app/plugin_registry.hpp"
#include "chainhost/engine/input_error.hpp"

namespace chainhost {
namespace {

using nlohmann::json;

// A value as a message shows it: scalars as written, lists and objects by their kind.
std::string shown(const json& value) {
    if (value.is_array()) return "an array";
    if (value.is_object()) return "an object";
    // dump() keeps the quotes of a string, so the string "1" and the number 1 look different in
    // the message.
    return value.dump();
}

// Finds the choice whose name equals the string, case included, and gathers the list of names for
// the message on the way.
template <typename Choice, std::size_t N>
Choice one_of(const json& value, const std::string& field, const std::string& origin,
              const std::array<std::pair<const char*, Choice>, N>& choices) {
    std::string expected;
    for (std::size_t n = 0; n < N; ++n) {
        // The type is tested first, since get<std::string>() throws the library's own exception on
        // a non-string.
        if (value.is_string() && value.get<std::string>() == choices[n].first) {
            return choices[n].second;
        }
        expected += std::string(n == 0       ? ""
                                : n + 1 == N ? " or "
                                             : ", ") +
                    "\"" + choices[n].first + "\"";
    }
    throw InputError(origin + ": field \"plot." + field + "\" must be " + expected + ", not " +
                     shown(value));
}

}  // namespace

PlotOptions read_plot_options(const json& value, const std::string& origin) {
    if (!value.is_object()) {
        throw InputError(origin +
                         ": field \"plot\" must be an object {\"scale\", \"time_scale\", "
                         "\"quantity\", \"svg\"}, not " +
                         shown(value));
    }
    using Scale = PlotOptions::Scale;
    using Quantity = PlotOptions::Quantity;
    // A field that is absent keeps the default of PlotOptions.
    PlotOptions plot;
    for (const auto& [key, field] : value.items()) {
        if (key == "scale") {
            // The size is spelled out because it cannot be deduced from a braced list.
            plot.scale = one_of<Scale, 3>(
                field, key, origin,
                {{{"auto", Scale::automatic}, {"linear", Scale::linear}, {"log", Scale::log}}});
        } else if (key == "time_scale") {
            plot.time_scale = one_of<Scale, 2>(field, key, origin,
                                               {{{"linear", Scale::linear}, {"log", Scale::log}}});
        } else if (key == "quantity") {
            plot.quantity = one_of<Quantity, 2>(
                field, key, origin,
                {{{"amount", Quantity::amount}, {"activity", Quantity::activity}}});
        } else if (key == "svg") {
            if (!field.is_boolean()) {
                throw InputError(origin + ": field \"plot.svg\" must be true or false, not " +
                                 shown(field));
            }
            plot.svg = field.get<bool>();
        } else {
            // An unknown key is an error, so a misspelt field is not silently ignored.
            throw InputError(origin + ": field \"plot." + key +
                             "\" is not a field of \"plot\" (expected one of: scale, "
                             "time_scale, quantity, svg)");
        }
    }
    return plot;
}

void check_plot_options(const Scenario& s, const std::filesystem::path& plugin_file) {
    // Amounts need no constants, and a scenario with its own "chain_constants" passes whatever its
    // plug-in is.
    if (s.plot.quantity != PlotOptions::Quantity::activity || s.chain_constants) return;
    const std::string where = s.origin +
                              ": field \"plot.quantity\": \"activity\" needs "
                              "\"chain_constants\": ";
    // The plug-in is looked up by its file name without folder or extension:
    // "plugins/cellchain.so" gives "cellchain".
    const std::string stem = ::platform::utf8_of(plugin_file.stem());
    const RegisteredPlugin* registered = find_registered_plugin(stem);
    if (!registered) {
        throw InputError(where + "chainhost cannot know the decay constants of the plug-in " +
                         s.plugin + " (only cellchain's are host_constants and cell_values)");
    }
    if (registered->constants_built_in) {
        throw InputError(where + s.plugin +
                         "'s constants are built in, and it reads neither "
                         "host_constants nor cell_values");
    }
}

}  // namespace chainhost
