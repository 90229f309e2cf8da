/*
 * Turns a scenario's JSON into a checked Scenario, or throws an InputError that names the origin
 * and the field at fault. read_scenario_file reads the file and passes the document to
 * scenario_from_json, which takes the fields one by one through Fields, the reader that does the
 * type and range checks and words the messages. The order of reading matters: the grid comes
 * before the cell arrays and output cells that are checked against it, and the permission for
 * negative constants before any constant. Large cell arrays can travel beside the document, as
 * plain doubles in NumberArrays, and are moved from there into the scenario.
 */
#include "chainhost/app/scenario_json.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>
#include <sstream>

#include "chainhost/app/json_document.hpp"
#include "chainhost/app/out_of_memory.hpp"
#include "chainhost/app/plot_options.hpp"
#include "platform/utf8.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {
namespace {

using nlohmann::json;

// More output times than this is taken for a mistake in output_interval.
constexpr std::int64_t kMaxOutputTimes = 10'000'000;

// Words a value for the end of a "must be ..., not ..." message. Integers are tested first because
// is_number() holds for them too. Numbers are quoted, as in "a number (1.5)"; strings and arrays,
// which may be long, are only named.
std::string kind_of(const json& value) {
    if (value.is_number_integer()) return "an integer (" + value.dump() + ")";
    if (value.is_number()) return "a number (" + value.dump() + ")";
    if (value.is_string()) return "a string";
    if (value.is_boolean()) return "a boolean";
    if (value.is_null()) return "null";
    if (value.is_array()) return "an array of " + std::to_string(value.size());
    return "an object";
}

// Reads the fields of one JSON object, naming the field in every message.
class Fields {
   public:
    // Unknown fields are reported first: a misspelt field would otherwise show up as a
    // missing one.
    Fields(const json& object, std::string origin, std::string prefix, const std::string& what,
           std::initializer_list<const char*> known)
        : object_(object), origin_(std::move(origin)), prefix_(std::move(prefix)) {
        // This has to precede the loop over the items: for an array, items() would give the
        // indices as keys, and "0" would be reported as an unknown field.
        if (!object.is_object()) {
            fail_at(prefix_, what + ", not " + kind_of(object));
        }
        std::string expected;
        for (const char* name : known)
            expected += (expected.empty() ? "" : ", ") + std::string(name);
        for (const auto& [key, value] : object_.items()) {
            bool found = false;
            for (const char* name : known) found = found || key == name;
            if (!found) {
                fail_at(path(key), std::string("is not a field of ") +
                                       (prefix_.empty() ? "a scenario" : "\"" + prefix_ + "\"") +
                                       " (expected one of: " + expected + ")");
            }
        }
    }

    // An empty field stands for the document itself, whose prefix is empty, and leaves the field
    // out of the message. Otherwise the text reads: origin: field "grid" is missing.
    [[noreturn]] void fail_at(const std::string& field, const std::string& problem) const {
        if (field.empty()) throw InputError(origin_ + ": " + problem);
        throw InputError(origin_ + ": field \"" + field + "\" " + problem);
    }
    // The full name used in messages: "k1" under the prefix "chain_constants" becomes
    // "chain_constants.k1", while a top-level name stays as it is.
    std::string path(const std::string& name) const {
        return prefix_.empty() ? name : prefix_ + "." + name;
    }
    // Null means that the field is absent. A field written as null is present, so it reaches the
    // caller's type check and fails there. The pointer leads into the document and lasts no longer
    // than it.
    const json* optional(const std::string& name) const {
        const auto found = object_.find(name);
        return found == object_.end() ? nullptr : &*found;
    }
    // The hint is joined straight on to "is missing", so it must bring its own leading space.
    const json& required(const std::string& name, const std::string& hint = "") const {
        const json* value = optional(name);
        if (!value) fail_at(path(name), "is missing" + hint);
        return *value;
    }

    // Integers are accepted and converted. The finite check matters for documents built in code,
    // which can hold an infinity or a NaN although JSON text cannot.
    double number(const json& value, const std::string& field) const {
        if (!value.is_number()) fail_at(field, "must be a number, not " + kind_of(value));
        const double x = value.get<double>();
        if (!std::isfinite(x)) fail_at(field, "must be a finite number, not " + value.dump());
        return x;
    }
    double positive(const json& value, const std::string& field) const {
        const double x = number(value, field);
        if (!(x > 0)) fail_at(field, "must be positive, not " + value.dump());
        return x;
    }
    // The count is checked before the elements, so a wrong length is reported even when an element
    // is bad too. A bad element is named by its index from 0, such as "amounts[2]".
    template <std::size_t N>
    std::array<double, N> numbers(const json& value, const std::string& field) const {
        if (!value.is_array() || value.size() != N) {
            fail_at(field,
                    "must be an array of " + std::to_string(N) + " numbers, not " + kind_of(value));
        }
        std::array<double, N> out{};
        for (std::size_t n = 0; n < N; ++n) {
            out[n] = number(value[n], field + "[" + std::to_string(n) + "]");
        }
        return out;
    }
    // Takes only numbers stored as integers, so 1.0 is refused. The upper limit is tested before
    // the minimum, and the value is narrowed only after both tests.
    std::int32_t integer_at_least(const json& value, std::int64_t minimum,
                                  const std::string& field) const {
        if (!value.is_number_integer()) {
            fail_at(field, "must be an integer, not " + kind_of(value));
        }
        // Unsigned values are compared as unsigned. Read as a signed 64-bit integer,
        // 18446744073709551615 would become -1 and be reported as too small instead of too large.
        if (value.is_number_unsigned()
                ? value.get<std::uint64_t>() >
                      std::uint64_t(std::numeric_limits<std::int32_t>::max())
                : value.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
            fail_at(field, "must fit in a 32-bit integer, not " + value.dump());
        }
        const std::int64_t x = value.get<std::int64_t>();
        if (x < minimum) {
            fail_at(field, "must be at least " + std::to_string(minimum) + ", not " + value.dump());
        }
        return std::int32_t(x);
    }

   private:
    // Kept by reference: the JSON object must outlive this reader and the pointers it gives out.
    const json& object_;
    std::string origin_;
    std::string prefix_;
};

// Rate constants and yields are at least 0: a minus sign is a typing slip unless the scenario
// says that its plug-in means one ("allow_negative_constants": true).
struct NegativeConstants {
    bool allowed = false;
    void check(const Fields& fields, double x, const std::string& field) const {
        // -0 passes, since it is not less than 0.
        if (x < 0 && !allowed) {
            fields.fail_at(field, "must not be negative, not " + shortest(x) +
                                      " (a rate constant or a yield; \"allow_negative_constants\": "
                                      "true lets a plug-in that means it have one)");
        }
    }
};

// Each extent is from 1 to 2147483647, so there is no empty grid, but the product of three can
// still pass 64 bits.
chain::GridExtents read_grid(const Fields& fields) {
    const json& grid = fields.required("grid");
    if (!grid.is_array() || grid.size() != 3) {
        fields.fail_at("grid", "must be an array of 3 integers [n1, n2, n3], not " + kind_of(grid));
    }
    const chain::GridExtents extents{fields.integer_at_least(grid[0], 1, "grid[0]"),
                                     fields.integer_at_least(grid[1], 1, "grid[1]"),
                                     fields.integer_at_least(grid[2], 1, "grid[2]")};
    // Two values per cell are passed to RXNS; their offsets must fit in 64 bits.
    const long double cells = static_cast<long double>(extents.n1) * extents.n2 * extents.n3;
    // Worked out in floating point because an integer product could overflow before it was
    // compared. A side of 2^20 gives 2^60 cells and passes; a side of 2^21 gives 2^63 and is
    // refused.
    if (cells * 2 > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
        fields.fail_at("grid", "has too many cells (" + grid.dump() + ")");
    }
    return extents;
}

std::string grid_text(const chain::GridExtents& g) {
    return std::to_string(g.n1) + " x " + std::to_string(g.n2) + " x " + std::to_string(g.n3);
}

// The elements of a cell_values array read into the document (a scenario built in code).
NumberArray number_array_of(const json& array) {
    // Stops at the first element that is not a number, though size still counts them all. [1, "x",
    // 3] gives size 3, numbers {1}, first_other 1 and other "x", which is what read_cell_field
    // needs to report the element.
    NumberArray out;
    out.present = true;
    out.size = array.size();
    for (std::size_t n = 0; n < array.size() && !out.first_other; ++n) {
        if (array[n].is_number()) {
            out.numbers.push_back(array[n].get<double>());
        } else {
            out.first_other = n;
            out.other = array[n];
        }
    }
    return out;
}

// `streamed` is the array as it was read from the file, when it was one.
CellField read_cell_field(const Fields& fields, const json& value, NumberArray* streamed,
                          const std::string& field, const chain::GridExtents& grid,
                          const NegativeConstants& negative) {
    // The length an array must have follows from the grid, so the grid has to be read and checked
    // before this is called.
    const std::int64_t cells = chain::cell_value_block(grid);
    // A single number is passed on as one value and not repeated for each cell.
    if (value.is_number()) {
        const double x = fields.number(value, field);
        negative.check(fields, x, field);
        return CellField({x});
    }
    NumberArray from_document;
    // A streamed array takes precedence over what the document holds. If there is neither that nor
    // an array in the document, the pointer stays null and the message below names the kind of
    // value found.
    NumberArray* array = streamed && streamed->present ? streamed : nullptr;
    // from_document is declared outside this statement because the pointer refers to it until the
    // end of the function.
    if (!array && value.is_array()) array = &(from_document = number_array_of(value));
    // The length comes before the elements: on a 2 x 2 x 1 grid, three values are refused for
    // their count whatever they are.
    if (!array || std::int64_t(array->size) != cells) {
        fields.fail_at(field,
                       "must be a number (for every cell) or an array of " + std::to_string(cells) +
                           " numbers (one per cell of the " + grid_text(grid) +
                           " grid, axis 1 fastest), not " +
                           (array ? "an array of " + std::to_string(array->size) : kind_of(value)));
    }
    // In the order of the elements: a negative one before the first that is not a number.
    const auto first_negative =
        std::find_if(array->numbers.begin(), array->numbers.end(), [](double x) { return x < 0; });
    // Looking at the first negative value is enough: check either throws for it or, when negative
    // constants are allowed, would let the others through as well. In that case control goes on to
    // the test for a non-number.
    if (first_negative != array->numbers.end()) {
        const auto n = std::size_t(first_negative - array->numbers.begin());
        negative.check(fields, *first_negative, field + "[" + std::to_string(n) + "]");
    }
    if (array->first_other) {
        fields.fail_at(field + "[" + std::to_string(*array->first_other) + "]",
                       "must be a number, not " + kind_of(array->other));
    }
    // Moves the numbers out, so a streamed array is spent after this and cannot serve for a second
    // scenario.
    return CellField(std::move(array->numbers));
}

chain::ChainConstants read_chain_constants(const json& value, const std::string& origin,
                                           const NegativeConstants& negative) {
    // A reader with its own prefix, so that unknown names are refused inside this object too and
    // messages give the full path.
    const Fields fields(
        value, origin, "chain_constants",
        "must be an object {\"k1\", \"k2\", \"k3\", \"k4\", \"y2\", \"y3\", \"y4\"}",
        {"k1", "k2", "k3", "k4", "y2", "y3", "y4"});
    // Every one of the seven is required once the object is present; none has a default. They are
    // read in the order below, which decides which of several bad ones is reported.
    auto get = [&](const char* name) {
        const double x = fields.number(fields.required(name), fields.path(name));
        negative.check(fields, x, fields.path(name));
        return x;
    };
    chain::ChainConstants k{};
    k.k1 = get("k1");
    k.k2 = get("k2");
    k.k3 = get("k3");
    k.k4 = get("k4");
    k.y2 = get("y2");
    k.y3 = get("y3");
    k.y4 = get("y4");
    return k;
}

// Leaving the field out means the same as "all". An empty list is refused instead of being taken
// as no cells.
void read_output_cells(const Fields& fields, Scenario& s) {
    const json* value = fields.optional("output_cells");
    if (!value || (value->is_string() && value->get<std::string>() == "all")) {
        s.all_cells = true;
        return;
    }
    if (!value->is_array() || value->empty()) {
        fields.fail_at(
            "output_cells",
            "must be \"all\" or a non-empty list of [i, j, k], not " +
                (value->is_string() ? "\"" + value->get<std::string>() + "\"" : kind_of(*value)));
    }
    s.all_cells = false;
    for (std::size_t n = 0; n < value->size(); ++n) {
        const json& cell = (*value)[n];
        const std::string field = "output_cells[" + std::to_string(n) + "]";
        if (!cell.is_array() || cell.size() != 3) {
            fields.fail_at(field, "must be an array of 3 integers [i, j, k], not " + kind_of(cell));
        }
        // Indices count from 1, so a 0 fails here with its own position, such as
        // "output_cells[2][0]". The upper bounds are checked next, for the cell as a whole: on a 4
        // x 3 x 2 grid [4, 3, 2] is the last one accepted.
        const chain::CellIndex index{fields.integer_at_least(cell[0], 1, field + "[0]"),
                                     fields.integer_at_least(cell[1], 1, field + "[1]"),
                                     fields.integer_at_least(cell[2], 1, field + "[2]")};
        if (index.i > s.grid.n1 || index.j > s.grid.n2 || index.k > s.grid.n3) {
            fields.fail_at(field, "is " + cell.dump() + ", outside the " + grid_text(s.grid) +
                                      " grid (indices count from 1)");
        }
        // Cells keep the order of the list, and one that is listed twice is kept twice.
        s.output_cells.push_back(index);
    }
}

// Needs both times checked as positive first. The quotient is compared as a double, so even one
// that overflows to infinity is refused. An end_time of 100 with an interval of 1e-6 gives 1e8 and
// fails; 1e-4 gives 1e6 and passes.
void check_output_times(const Fields& fields, const Scenario& s) {
    if (s.end_time / s.output_interval > double(kMaxOutputTimes)) {
        fields.fail_at("output_interval", "gives more than " + std::to_string(kMaxOutputTimes) +
                                              " output times up to end_time");
    }
}

// Both fields may be absent, and the Scenario then keeps the values it was created with.
void read_integration(const Fields& fields, Scenario& s) {
    if (const json* method = fields.optional("method")) {
        // A value that is not a string becomes the empty name, which matches no method and so ends
        // in the error below.
        const std::string name = method->is_string() ? method->get<std::string>() : "";
        if (name == "auto") {
            s.method = Method::automatic;
        } else if (name == "exact") {
            s.method = Method::exact;
        } else if (name == "explicit") {
            s.method = Method::explicit_rk;
        } else if (name == "stiff") {
            s.method = Method::stiff;
        } else {
            fields.fail_at("method",
                           "must be \"auto\", \"exact\", \"explicit\" or \"stiff\", not " +
                               (method->is_string() ? method->dump() : kind_of(*method)));
        }
    }
    if (const json* budget = fields.optional("max_steps_per_cell")) {
        s.max_steps_per_cell = fields.integer_at_least(*budget, 1, "max_steps_per_cell");
    }
}

}  // namespace

// number_arrays may be null, in which case the cell values are taken from the document. Otherwise
// its entries are looked up by path, and the arrays used are left moved from.
Scenario scenario_from_json(const json& document, const std::string& origin,
                            const std::filesystem::path& base_directory,
                            NumberArrays* number_arrays) {
    const Fields fields(
        document, origin, "", "a scenario must be a JSON object",
        {"plugin", "grid", "host_constants", "cell_values", "chain_constants", "amounts",
         "divisors", "end_time", "output_interval", "rtol", "atol", "output_cells", "method",
         "max_steps_per_cell", "plot", "allow_negative_constants"});
    Scenario s;
    // The name is only provisional: read_scenario_file replaces it with the file's stem.
    s.origin = s.name = origin;

    const json& plugin = fields.required("plugin");
    if (!plugin.is_string()) {
        fields.fail_at("plugin", "must be a plug-in name (fixedchain, cellchain) or a path, not " +
                                     kind_of(plugin));
    }
    if (plugin.get<std::string>().empty()) fields.fail_at("plugin", "must not be empty");
    // The loader would read the path only up to the NUL and load some other file.
    if (plugin.get<std::string>().find('\0') != std::string::npos) {
        fields.fail_at("plugin", "contains a NUL character (\\u0000), which no path can hold");
    }
    s.plugin = plugin.get<std::string>();
    s.directory = base_directory;

    // Comes this early because read_cell_field and read_output_cells both measure their input
    // against the grid.
    s.grid = read_grid(fields);

    // Settled before the first constant is read, so the place of the permission in the JSON text
    // makes no difference.
    NegativeConstants negative;
    if (const json* allow = fields.optional("allow_negative_constants")) {
        if (!allow->is_boolean()) {
            fields.fail_at("allow_negative_constants",
                           "must be true or false, not " + kind_of(*allow));
        }
        negative.allowed = allow->get<bool>();
    }
    if (const json* constants = fields.optional("chain_constants")) {
        s.chain_constants = read_chain_constants(*constants, origin, negative);
    }
    // Without constants of its own, the plug-in's constants are these two fields.
    const std::string needed =
        s.chain_constants ? ""
                          : " (it is needed unless \"chain_constants\" gives the plug-in's own)";
    // With chain_constants given, this field may be left out, but it is still checked in full when
    // present. The same holds for cell_values below.
    const json* host_constants = s.chain_constants ? fields.optional("host_constants")
                                                   : &fields.required("host_constants", needed);
    if (host_constants) {
        s.host_constants = fields.numbers<5>(*host_constants, "host_constants");
        for (std::size_t n = 0; n < 5; ++n) {
            negative.check(fields, s.host_constants[n],
                           "host_constants[" + std::to_string(n) + "]");
        }
    }

    const json* cell_values = s.chain_constants ? fields.optional("cell_values")
                                                : &fields.required("cell_values", needed);
    if (cell_values) {
        const Fields values(*cell_values, origin, "cell_values",
                            "must be an object {\"k3\": ..., \"k4\": ...}", {"k3", "k4"});
        // Finds the array streamed for a path. Null means that there are no streamed arrays or
        // none under that path, and read_cell_field then relies on the document.
        auto streamed = [&](const char* path) -> NumberArray* {
            if (!number_arrays) return nullptr;
            const auto found = number_arrays->find(path);
            return found == number_arrays->end() ? nullptr : &found->second;
        };
        s.k3 = read_cell_field(values, values.required("k3"), streamed("cell_values.k3"),
                               "cell_values.k3", s.grid, negative);
        s.k4 = read_cell_field(values, values.required("k4"), streamed("cell_values.k4"),
                               "cell_values.k4", s.grid, negative);
    }

    // Amounts need only be finite: unlike the constants and divisors, their sign is not checked.
    s.amounts = fields.numbers<4>(fields.required("amounts"), "amounts");
    s.divisors = fields.numbers<4>(fields.required("divisors"), "divisors");
    for (int n = 0; n < 4; ++n) {
        if (!(s.divisors[n] > 0)) {
            fields.fail_at("divisors[" + std::to_string(n) + "]",
                           "must be positive, not " + fields.required("divisors")[n].dump());
        }
    }
    s.end_time = fields.positive(fields.required("end_time"), "end_time");
    s.output_interval = fields.positive(fields.required("output_interval"), "output_interval");
    s.rtol = fields.positive(fields.required("rtol"), "rtol");
    s.atol = fields.positive(fields.required("atol"), "atol");
    // Runs after both times are known to be positive, since it divides by the interval.
    check_output_times(fields, s);
    read_output_cells(fields, s);
    read_integration(fields, s);
    if (const json* plot = fields.optional("plot")) s.plot = read_plot_options(*plot, origin);
    return s;
}

Scenario read_scenario_file(const std::filesystem::path& path) {
    // The cell values, millions of numbers in a large grid, are read straight into doubles.
    NumberArrays cell_values{{"cell_values.k3", {}}, {"cell_values.k4", {}}};
    // Declared before the guard below. Locals are destroyed in reverse order, so the guard
    // releases the contents while the document still exists.
    json document;
    // Whatever way this function is left (memory may have run out).
    struct Release {
        json& document;
        ~Release() { release_document(document); }
    } release{document};
    // Covers only the reading of the file; a bad_alloc from scenario_from_json passes through as
    // it is.
    try {
        document = read_json_file(path, &cell_values);
    } catch (const std::bad_alloc&) {
        std::error_code ignored;
        // The overload that reports through an error code is used, so a failure here only drops
        // the size from the message. The shift by 20 rounds down to whole MiB: 3670016 bytes (3.5
        // MiB) show as 3.
        const std::uintmax_t bytes = std::filesystem::file_size(path, ignored);
        throw OutOfMemory("reading the scenario " + ::platform::utf8_of(path) +
                          (ignored ? "" : " (" + std::to_string(bytes >> 20) + " MiB)"));
    }
    std::error_code error;
    // Made absolute so that a bare file name still yields its folder; the parent of "a.json" alone
    // would be empty. If that fails, the path is used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    Scenario s = scenario_from_json(document, ::platform::utf8_of(path),
                                    (error ? path : absolute).parent_path(), &cell_values);
    // "runs/decay.json" gets the name "decay", while origin keeps the path as given for messages.
    s.name = ::platform::utf8_of(path.stem());
    return s;
}

}  // namespace chainhost
