#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/bits.hpp"

namespace testsupport {

// One line of a reference-vector file: an optional leading word (such as "latch") and
// doubles written as 16-digit hex bit patterns.
struct VectorLine {
    int line_number;
    std::string tag;
    std::vector<double> values;
};

// Reads every non-comment line; a malformed line is an error naming the file and line.
inline std::vector<VectorLine> read_vector_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open reference vectors " + path.string());
    std::vector<VectorLine> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream words(text);
        VectorLine line{number, {}, {}};
        std::string word;
        while (words >> word) {
            if (word.size() != 16 ||
                word.find_first_not_of("0123456789abcdefABCDEF") != word.npos) {
                if (line.values.empty() && line.tag.empty()) {
                    line.tag = word;
                    continue;
                }
                throw std::runtime_error(path.string() + ":" + std::to_string(number) +
                                         ": not a 16-digit hex double: " + word);
            }
            line.values.push_back(contract::from_bits(std::stoull(word, nullptr, 16)));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace testsupport
