// Number arrays read straight into doubles (parse_json_document with NumberArrays) against the
// JSON library's own document as the oracle: the same doubles bit for bit, the same document
// around them, and the same message for every fault, with and without the fast path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chainhost/app/json_document.hpp"

namespace {

using chainhost::NumberArrays;
using chainhost::parse_json_document;
using nlohmann::json;

std::string wrapped(const std::string& array) { return "{\"a\": " + array + ", \"b\": [1, 2]}"; }

// The doubles the JSON library itself gives for the array's numbers.
std::vector<double> oracle(const std::string& array) {
    std::vector<double> out;
    for (const json& value : json::parse(array)) out.push_back(value.get<double>());
    return out;
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& expected,
                      const std::string& text) {
    ASSERT_EQ(got.size(), expected.size()) << text.substr(0, 200);
    for (std::size_t n = 0; n < got.size(); ++n) {
        EXPECT_EQ(std::memcmp(&got[n], &expected[n], sizeof(double)), 0)
            << "element " << n << " of " << text.substr(0, 200) << ": " << got[n] << " against "
            << expected[n];
    }
}

std::string printed(const char* format, double x) {
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

TEST(NumberArray, EveryNumberIsTheDoubleTheJsonLibraryGives) {
    std::vector<std::string> arrays = {
        "[]",
        "[ ]",
        "[\n]",
        "[0]",
        "[-0]",
        "[-0.0]",
        "[0e0, 0E+1, -0e-1]",
        "[1,2,3]",
        " [ 1 ,\t2\r\n,3 ] ",
        "[9007199254740993, 18446744073709551615, 18446744073709551616, -9223372036854775808, "
        "-9223372036854775809, 123456789012345678901234567890]",
        "[999999999999999999, -999999999999999999, 1000000000000000000]",
        "[4.9e-324, 2.2250738585072011e-308, 2.2250738585072014e-308, 1.7976931348623157e308]",
        "[0.1, 0.2, 0.30000000000000004, 1e-10, 1E22, 1e23, 8.589973e9, 2.5e-3, -1.5E-3]",
        "[1.00000000000000011102230246251565404236316680908203125, "
        "1.000000000000000111022302462515654042363166809082031250000000001]",
    };
    // Numbers as programs write them: every decade, shortest and longest forms.
    std::mt19937_64 random(18);
    std::uniform_real_distribution<double> decades(-300, 300), mantissa(1, 10);
    for (const char* format : {"%.17g", "%.6g", "%.3e", "%.0f"}) {
        std::string array = "[";
        for (int n = 0; n < 2000; ++n) {
            double x = mantissa(random) * std::pow(10.0, decades(random));
            if (std::strcmp(format, "%.0f") == 0) x = std::fmod(x, 1e15);
            array += (n ? ", " : "") + printed(format, n % 2 ? -x : x);
        }
        arrays.push_back(array + "]");
    }
    for (const std::string& array : arrays) {
        NumberArrays read{{"a", {}}};
        const json document = parse_json_document(wrapped(array), "t.json", &read);
        json around = json::parse(wrapped(array));
        around["a"] = json::array();
        EXPECT_EQ(document, around) << array.substr(0, 200);
        const chainhost::NumberArray& a = read.at("a");
        EXPECT_TRUE(a.present);
        EXPECT_FALSE(a.first_other);
        const std::vector<double> expected = oracle(array);
        EXPECT_EQ(a.size, expected.size());
        expect_same_bits(a.numbers, expected, array);
    }
}

// An element that is not a number is handed over as it is, with its place; the numbers before
// it are read, whatever comes after it is counted.
TEST(NumberArray, TheFirstElementThatIsNotANumberIsKeptWithItsIndex) {
    const struct {
        const char* array;
        std::size_t size, index;
        json other;
    } cases[] = {
        {"[1, \"x\", 3]", 3, 1, "x"},
        {"[\"x\", 2]", 2, 0, "x"},
        {"[1, 2, null]", 3, 2, nullptr},
        {"[1, true, \"y\", [4]]", 4, 1, true},
        {"[1.5, [2, 3], {\"k\": 4}, 5]", 4, 1, json::array({2, 3})},
        {"[1, {\"k\": [4, {\"m\": 5}]}, 5, 6, 7]", 5, 1, json::parse(R"({"k": [4, {"m": 5}]})")},
        {"[[], 1]", 2, 0, json::array()},
    };
    for (const auto& c : cases) {
        NumberArrays read{{"a", {}}};
        parse_json_document(wrapped(c.array), "t.json", &read);
        const chainhost::NumberArray& a = read.at("a");
        EXPECT_EQ(a.size, c.size) << c.array;
        ASSERT_TRUE(a.first_other) << c.array;
        EXPECT_EQ(*a.first_other, c.index) << c.array;
        EXPECT_EQ(a.other, c.other) << c.array;
        EXPECT_EQ(a.numbers.size(), c.index) << c.array;
    }
    // Only the array at the path is read so; the same text elsewhere goes into the document.
    NumberArrays read{{"c.a", {}}};
    const json document = parse_json_document(R"({"a": [1, 2], "c": {"a": [3, 4]}})", "t", &read);
    EXPECT_EQ(document, json::parse(R"({"a": [1, 2], "c": {"a": []}})"));
    EXPECT_EQ(read.at("c.a").numbers, (std::vector<double>{3, 4}));
    // A value at the path that is not an array stays in the document.
    read = {{"a", {}}};
    EXPECT_EQ(parse_json_document(R"({"a": 5})", "t", &read), json::parse(R"({"a": 5})"));
    EXPECT_FALSE(read.at("a").present);
}

std::string message_of(const std::string& text, NumberArrays* arrays) {
    try {
        parse_json_document(text, "t.json", arrays);
    } catch (const chainhost::InputError& error) {
        return error.what();
    }
    return "(no error)";
}

// Wherever an array is not valid JSON, or holds a number no double can, the message is the one
// the parser gives without the fast path: the same line, column and words.
TEST(NumberArray, FaultsGiveTheSameMessageAsWithoutIt) {
    const char* faults[] = {
        "[1,]",
        "[1, 2, ]",
        "[1 2]",
        "[1,,2]",
        "[,1]",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e]",
        "[1e+]",
        "[1.5x]",
        "[1, 2",
        "[1, 2,",
        "[1",
        "[",
        "[1e999, 2]",
        "[2, -1e999]",
        "[1, tru]",
        "[1, \"a]",
        "[1,\n 2,\n x]",
        "[1, 2]]",
        "[1, 2}",
        "[+1]",
        "[1, 0x10]",
        "[1, NaN]",
        "[1, Infinity]",
        "[1, 2 3]",
        "[\"\\u00e9\", 1, @]",
    };
    for (const char* fault : faults) {
        for (const std::string& text : {wrapped(fault), std::string("{\"a\": ") + fault}) {
            NumberArrays read{{"a", {}}};
            const std::string expected = message_of(text, nullptr);
            EXPECT_NE(expected, "(no error)") << text;
            EXPECT_EQ(message_of(text, &read), expected) << text;
        }
    }
}

}  // namespace
