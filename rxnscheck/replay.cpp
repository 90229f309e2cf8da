/*
 * Saves a plug-in call as text and makes it again later, bit for bit. On the checking side
 * replay_of copies what the call's pointers lead to into a ReplayCall, and record_failing_call
 * writes the first one handed to it through replay_text. On the other side replay_call reads the
 * file, has parse_replay rebuild the ReplayCall, lays the values out in guarded arrays, calls the
 * plug-in and compares the rates with the rate law. Writer and reader share one fixed order of
 * lines and one spelling of doubles, so replay_text and hex_float must change together with
 * parse_replay and Lines::real.
 */
#include "rxnscheck/replay.hpp"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "chain/chain_rates.hpp"
#include "contract/bits.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/utf8_text.hpp"
#include "rxnscheck/whole_file.hpp"

namespace rxnscheck {
namespace {

const char* model_word(Model m) {
    return m == Model::fixed ? "fixed" : m == Model::cell ? "cell" : "any";
}

// Keeps a null argument apart from a zero one, so that the replay passes null again.
std::optional<std::int32_t> int_at(const std::int32_t* p) {
    return p ? std::optional<std::int32_t>(*p) : std::nullopt;
}

// The lines of a replay file, read strictly: every error names the file and the line.
class Lines {
   public:
    // Splits at '\n' only. A newline at the end of the text starts no further line: "a\nb\n" and
    // "a\nb" both give two lines, so end() does not complain of an empty last one.
    Lines(std::string_view text, std::string file) : file_(std::move(file)) {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t eol = text.find('\n', start);
            if (eol == std::string_view::npos) {
                lines_.emplace_back(text.substr(start));
                break;
            }
            lines_.emplace_back(text.substr(start, eol - start));
            start = eol + 1;
        }
        for (std::string& line : lines_) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();  // written on or edited with Windows
        }
    }

    // The next line, which must start with `key` and hold `count` more words (any number
    // when count < 0), split at single spaces.
    std::vector<std::string> next(const char* key, int count) {
        // Advanced before anything can fail, so that at_ is the number, counted from 1, of the
        // line being read and fail names the right one. At the end of the file it is one past the
        // last line.
        ++at_;
        if (at_ > lines_.size())
            fail(std::string("the file ends before the line '") + key + " ...'");
        const std::string& line = lines_[at_ - 1];
        std::vector<std::string> words;
        std::size_t start = 0;
        for (;;) {
            const std::size_t space = line.find(' ', start);
            words.push_back(line.substr(start, space == std::string::npos ? space : space - start));
            // Refusing empty words here lets the other methods read word[0] without a test. An
            // empty line fails here as well, since its only word is empty.
            if (words.back().empty())
                fail("an empty word (two spaces in a row, or one at an end of the line)");
            if (space == std::string::npos) break;
            start = space + 1;
        }
        if (words[0] != key)
            fail(std::string("expected the line '") + key + " ...', found '" + words[0] + "'");
        words.erase(words.begin());
        // With a negative count the caller has to check the number of words, as the lines that may
        // say "null" or "none" instead of their values need.
        if (count >= 0 && int(words.size()) != count) {
            fail(std::string("'") + key + "' takes " + std::to_string(count) + " values, found " +
                 std::to_string(words.size()));
        }
        return words;
    }
    bool is_null(const std::vector<std::string>& words) const {
        return words.size() == 1 && words[0] == "null";
    }
    // Steps onto the first line left over, so that the message carries its number.
    void end() {
        if (at_ < lines_.size()) {
            ++at_;
            fail("more lines after the last argument");
        }
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(file_ + " line " + std::to_string(at_) + ": " + what);
    }

    // Builds the double from its bits rather than through a library conversion, so no rounding or
    // locale can change it and every NaN keeps its sign and payload. Stricter than C's hex floats:
    // lowercase only, the exponent's sign required, and a leading digit of 0 or 1.
    double real(const std::string& word) const {
        const auto bad = [&] {
            fail("'" + word +
                 "' is not a double as rxnscheck writes them (0x1.8p+0, -0x0p+0, inf, "
                 "nan:0x7ff8000000000000)");
        };
        std::string_view w = word;
        std::uint64_t sign = 0;
        if (w.rfind("nan:0x", 0) == 0) {
            const std::uint64_t bits = hex_digits(w.substr(6), 16, 16, bad);
            // All exponent bits set and a fraction that is not zero make a NaN. Without this test
            // "nan:0x3ff0000000000000" would pass as 1.0.
            if (((bits >> 52) & 0x7FF) != 0x7FF || !(bits & contract::kFractionBits)) bad();
            return contract::from_bits(bits);
        }
        if (!w.empty() && w[0] == '-') {
            sign = std::uint64_t{1} << 63;
            w.remove_prefix(1);
        }
        if (w == "inf") return contract::from_bits(sign | std::uint64_t{0x7FF} << 52);
        if (w == "0x0p+0") return contract::from_bits(sign);
        // The length is tested first, which keeps the reads of w[2] and w[3] inside the word.
        if (w.size() < 6 || w.substr(0, 2) != "0x" || (w[2] != '0' && w[2] != '1') || w[3] != '.')
            bad();
        // The fraction starts at position 4, so a 'p' at 5 to 17 leaves 1 to 13 hex digits, the
        // most that 52 bits hold.
        const std::size_t p = w.find('p');
        if (p == std::string_view::npos || p < 5 || p > 17) bad();
        std::uint64_t fraction = hex_digits(w.substr(4, p - 4), 1, 13, bad);
        // Moves a short fraction up to the top of the 52 bits. In "0x1.8p+0" the 'p' is at 5, so
        // the 8 shifts by 4 * 12 = 48 bits to 0x8000000000000, which is the half of 1.5.
        fraction <<= 4 * (13 - (p - 4));
        const std::string_view exponent_text = w.substr(p + 1);
        // A sign and one to four digits: enough for 1023, and too few for the sum below to
        // overflow an int.
        if (exponent_text.size() < 2 || exponent_text.size() > 5 ||
            (exponent_text[0] != '+' && exponent_text[0] != '-'))
            bad();
        int exponent = 0;
        for (const char c : exponent_text.substr(1)) {
            if (c < '0' || c > '9') bad();
            exponent = exponent * 10 + (c - '0');
        }
        if (exponent_text[0] == '-') exponent = -exponent;
        // A leading 0 is taken only in the form hex_float writes: exponent -1022 and a fraction
        // that is not zero. Zero has the spelling 0x0p+0, so each value keeps one normalised form.
        if (w[2] == '0') {  // subnormal
            if (exponent != -1022 || fraction == 0) bad();
            return contract::from_bits(sign | fraction);
        }
        // Within these bounds the biased exponent runs from 1 to 2046, clear of 0 (zero and
        // subnormals) and 2047 (infinity and NaN), which were dealt with above.
        if (exponent < -1022 || exponent > 1023) bad();
        return contract::from_bits(sign | std::uint64_t(exponent + 1023) << 52 | fraction);
    }

    // At most 12 digits are read, so the 64-bit sum cannot overflow before the range is tested,
    // while a number just past 32 bits still gets the message about its range. A lone "-" and a
    // leading "+" are refused.
    std::int64_t integer(const std::string& word, std::int64_t least, std::int64_t most) const {
        std::size_t n = word[0] == '-' ? 1 : 0;
        if (n == word.size() || word.size() - n > 12) fail("'" + word + "' is not a whole number");
        std::int64_t value = 0;
        for (; n < word.size(); ++n) {
            if (word[n] < '0' || word[n] > '9') fail("'" + word + "' is not a whole number");
            value = value * 10 + (word[n] - '0');
        }
        if (word[0] == '-') value = -value;
        if (value < least || value > most) {
            fail(word + " is out of range (" + std::to_string(least) + " to " +
                 std::to_string(most) + ")");
        }
        return value;
    }

   private:
    // `bad` must not return: the loop goes on after it, and a digit of -1 would then be merged
    // into the value. With `most` at 16 or less no digit is shifted out of the 64 bits.
    template <class Bad>
    static std::uint64_t hex_digits(std::string_view text, std::size_t least, std::size_t most,
                                    Bad bad) {
        if (text.size() < least || text.size() > most) bad();
        std::uint64_t value = 0;
        for (const char c : text) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) bad();
            value = value << 4 | std::uint64_t(digit);
        }
        return value;
    }

    std::string file_;
    std::vector<std::string> lines_;
    std::size_t at_ = 0;
};

// Puts a space before each value and none after the last, so the text can follow a key directly
// and Lines::next finds no empty word.
std::string words_of(const double* values, std::size_t count) {
    std::string text;
    for (std::size_t n = 0; n < count; ++n) {
        text += ' ';
        text += hex_float(values[n]);
    }
    return text;
}

std::string optional_int(const char* key, const std::optional<std::int32_t>& value) {
    return std::string(key) + " " + (value ? std::to_string(*value) : "null") + "\n";
}

}  // namespace

// Spells out all the bits of a double, so that real gives back the same ones: -0 keeps its sign
// and a NaN its payload. The fraction has all 13 digits, trailing zeros included: 1.5 is
// 0x1.8000000000000p+0.
std::string hex_float(double value) {
    const std::uint64_t bits = contract::bits_of(value);
    const std::uint64_t fraction = bits & contract::kFractionBits;
    const int biased = int(bits >> 52 & 0x7FF);
    const char* sign = bits >> 63 ? "-" : "";
    char text[48];
    if (biased == 0x7FF && fraction) {
        std::snprintf(text, sizeof text, "nan:0x%016" PRIx64, bits);
    } else if (biased == 0x7FF) {
        std::snprintf(text, sizeof text, "%sinf", sign);
    } else if (biased == 0 && !fraction) {
        // Zero needs a branch ahead of the subnormals: their form with a fraction of zero is one
        // that real refuses.
        std::snprintf(text, sizeof text, "%s0x0p+0", sign);
    } else if (biased == 0) {
        std::snprintf(text, sizeof text, "%s0x0.%013" PRIx64 "p-1022", sign, fraction);
    } else {
        std::snprintf(text, sizeof text, "%s0x1.%013" PRIx64 "p%+d", sign, fraction, biased - 1023);
    }
    return text;
}

// Copies the values out, so the result stays good after the check's arrays are gone. A null
// pointer becomes an empty optional. There is no replay at all only when the cell values are too
// many for a file.
std::optional<ReplayCall> replay_of(const char* check, const Target& target,
                                    const decaychain::RxnsCall& call,
                                    const chain::GridExtents& grid,
                                    const std::optional<chain::ChainConstants>& law) {
    ReplayCall r;
    r.check = check;
    r.model = target.model;
    r.law = law;
    for (int n = 0; n < 4; ++n)
        r.amounts[std::size_t(n)] = call.amounts[n], r.divisors[std::size_t(n)] = call.divisors[n];
    // The cell is kept only when all three indices are there, and the extents below likewise: a
    // call with some of them null is recorded as having none.
    if (call.cell_index_1 && call.cell_index_2 && call.cell_index_3) {
        r.cell = chain::CellIndex{*call.cell_index_1, *call.cell_index_2, *call.cell_index_3};
    }
    if (call.grid_extent_1 && call.grid_extent_2 && call.grid_extent_3) {
        r.extents =
            chain::GridExtents{*call.grid_extent_1, *call.grid_extent_2, *call.grid_extent_3};
    }
    if (call.host_constants) {
        HostConstants h{};
        for (int n = 0; n < 5; ++n) h[std::size_t(n)] = call.host_constants[n];
        r.host_constants = h;
    }
    if (call.cell_values) {
        // The size comes from `grid`, not from the call's own extents, which may be null. The
        // caller must pass the grid the array was built for, since this many values are read from
        // it. The limit is tested before the copy.
        const std::int64_t count = 2 * chain::cell_value_block(grid);
        if (count > kMostReplayCellValues) return std::nullopt;
        r.cell_values = std::vector<double>(call.cell_values, call.cell_values + count);
    }
    r.host_arg_1 = int_at(call.host_arg_1);
    r.host_arg_2 = int_at(call.host_arg_2);
    // Read as 32-bit integers, the type in which replay_call passes them again.
    r.host_arg_8 = int_at(static_cast<const std::int32_t*>(call.host_arg_8));
    r.host_arg_9 = int_at(static_cast<const std::int32_t*>(call.host_arg_9));
    return r;
}

// Writes every key, with "null" or "none" where there is no value, because parse_replay expects
// each line in its place. A cell at (2, 1, 1) gives "cell 2 1 1".
std::string replay_text(const ReplayCall& r) {
    std::string text =
        "rxnscheck replay 1\ncheck " + r.check + "\nmodel " + model_word(r.model) + "\n";
    if (r.law) {
        const chain::ChainConstants& k = *r.law;
        const double law[7] = {k.k1, k.k2, k.k3, k.k4, k.y2, k.y3, k.y4};
        text += "law" + words_of(law, 7) + "\n";
    } else {
        text += "law none\n";
    }
    text += "amounts" + words_of(r.amounts.data(), 4) + "\n";
    text += "divisors" + words_of(r.divisors.data(), 4) + "\n";
    text += r.cell ? "cell " + std::to_string(r.cell->i) + " " + std::to_string(r.cell->j) + " " +
                         std::to_string(r.cell->k) + "\n"
                   : "cell null\n";
    text += r.extents
                ? "extents " + std::to_string(r.extents->n1) + " " + std::to_string(r.extents->n2) +
                      " " + std::to_string(r.extents->n3) + "\n"
                : "extents null\n";
    text += r.host_constants ? "host_constants" + words_of(r.host_constants->data(), 5) + "\n"
                             : "host_constants null\n";
    // The count goes ahead of the values, so a line cut short at a word's end is still noticed
    // when read.
    text += r.cell_values ? "cell_values " + std::to_string(r.cell_values->size()) +
                                words_of(r.cell_values->data(), r.cell_values->size()) + "\n"
                          : "cell_values null\n";
    text += optional_int("host_arg_1", r.host_arg_1) + optional_int("host_arg_2", r.host_arg_2) +
            optional_int("host_arg_8", r.host_arg_8) + optional_int("host_arg_9", r.host_arg_9);
    return text;
}

// Reads the lines in the order replay_text writes them and throws at the first that does not fit,
// so the caller gets a complete ReplayCall or none. Whether the number of cell values suits the
// extents is left to replay_call.
ReplayCall parse_replay(std::string_view text, const std::string& file) {
    Lines lines(text, file);
    ReplayCall r;
    if (const auto w = lines.next("rxnscheck", 2); w[0] != "replay" || w[1] != "1") {
        lines.fail("not a replay file of this rxnscheck (expected 'rxnscheck replay 1')");
    }
    const auto check = lines.next("check", 1);
    // Only a to z and '-' may stand in the name, which replay_call prints as it is: a control
    // character in an edited file stops here.
    for (const char c : check[0]) {
        if (!(c >= 'a' && c <= 'z') && c != '-')
            lines.fail("'" + check[0] + "' is not a check's name");
    }
    r.check = check[0];
    const std::string model = lines.next("model", 1)[0];
    if (model == "fixed")
        r.model = Model::fixed;
    else if (model == "cell")
        r.model = Model::cell;
    else if (model == "any")
        r.model = Model::any;
    else
        lines.fail("the model is fixed, cell or any, not '" + model + "'");
    // The absent form is "none" here, not "null", so is_null does not apply. The values come in
    // the order of ChainConstants' initialiser: the four k, then y2, y3 and y4.
    if (const auto w = lines.next("law", -1); !(w.size() == 1 && w[0] == "none")) {
        if (w.size() != 7) lines.fail("'law' takes 7 values (k1 k2 k3 k4 y2 y3 y4) or none");
        double k[7];
        for (int n = 0; n < 7; ++n) k[n] = lines.real(w[std::size_t(n)]);
        r.law = chain::ChainConstants{k[0], k[1], k[2], k[3], k[4], k[5], k[6]};
    }
    for (auto [key, values] :
         {std::pair{"amounts", &r.amounts}, std::pair{"divisors", &r.divisors}}) {
        const auto w = lines.next(key, 4);
        for (std::size_t n = 0; n < 4; ++n) (*values)[n] = lines.real(w[n]);
    }
    constexpr std::int64_t kInt32Least = INT32_MIN, kInt32Most = INT32_MAX;
    if (const auto w = lines.next("cell", -1); !lines.is_null(w)) {
        if (w.size() != 3) lines.fail("'cell' takes 3 values or null");
        r.cell = chain::CellIndex{std::int32_t(lines.integer(w[0], kInt32Least, kInt32Most)),
                                  std::int32_t(lines.integer(w[1], kInt32Least, kInt32Most)),
                                  std::int32_t(lines.integer(w[2], kInt32Least, kInt32Most))};
    }
    if (const auto w = lines.next("extents", -1); !lines.is_null(w)) {
        if (w.size() != 3) lines.fail("'extents' takes 3 values or null");
        r.extents = chain::GridExtents{std::int32_t(lines.integer(w[0], kInt32Least, kInt32Most)),
                                       std::int32_t(lines.integer(w[1], kInt32Least, kInt32Most)),
                                       std::int32_t(lines.integer(w[2], kInt32Least, kInt32Most))};
    }
    if (const auto w = lines.next("host_constants", -1); !lines.is_null(w)) {
        if (w.size() != 5) lines.fail("'host_constants' takes 5 values or null");
        HostConstants h{};
        for (std::size_t n = 0; n < 5; ++n) h[n] = lines.real(w[n]);
        r.host_constants = h;
    }
    if (const auto w = lines.next("cell_values", -1); !lines.is_null(w)) {
        // The stated count is held to the limit first, then compared with the words that follow
        // it: "cell_values 2" needs exactly two more.
        const std::int64_t count = lines.integer(w[0], 1, kMostReplayCellValues);
        if (std::int64_t(w.size()) - 1 != count) {
            lines.fail("'cell_values " + w[0] + "' is followed by " + std::to_string(w.size() - 1) +
                       " values");
        }
        std::vector<double> values;
        for (std::size_t n = 1; n < w.size(); ++n) values.push_back(lines.real(w[n]));
        r.cell_values = std::move(values);
    }
    for (auto [key, value] :
         {std::pair{"host_arg_1", &r.host_arg_1}, std::pair{"host_arg_2", &r.host_arg_2},
          std::pair{"host_arg_8", &r.host_arg_8}, std::pair{"host_arg_9", &r.host_arg_9}}) {
        const auto w = lines.next(key, 1);
        if (!lines.is_null(w)) *value = std::int32_t(lines.integer(w[0], kInt32Least, kInt32Most));
    }
    // Text after the last argument is an error, so a file with something appended is not taken for
    // a good one.
    lines.end();
    return r;
}

// Can be called from several threads: exchange lets one caller through and turns the rest away,
// for the life of the process. The flag is set before the write, so a write that fails is not
// tried again with a later call.
void record_failing_call(const Target& target, const ReplayCall& call) {
    static std::atomic<bool> written{false};
    // The path is tested first, so a target without one does not use up the single write.
    if (target.replay_out.empty() || written.exchange(true)) return;
    try {
        write_whole_file(target.replay_out, replay_text(call));
    } catch (const WholeFileError&) {
        // No replay file is no finding: the check's failure is reported all the same.
    }
}

// Returns 0 when the plug-in returned 0 and no rate differs, otherwise 1. A file that cannot be
// read or parsed, or a plug-in that does not load, throws std::runtime_error before any call is
// made.
int replay_call(const std::filesystem::path& plugin, const std::filesystem::path& file,
                std::ostream& out) {
    const std::string name = utf8_of(file);
    std::string text;
    {
        // Binary, so the bytes arrive as stored on every platform; Lines drops the '\r' of a
        // Windows line end itself.
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the replay file " + name);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    // A value takes at most 25 characters with its space, as in -0x1.8000000000000p-1022, so 32
    // for each leaves room for the other lines. Tested before the parser splits the text into
    // strings.
    if (text.size() > std::size_t(kMostReplayCellValues) * 32) {
        throw std::runtime_error(name + ": too large to be a replay file");
    }
    const ReplayCall r = parse_replay(text, name);
    // The plug-in finds its way in the array by the extents, so a count that does not match them
    // would have it read other cells or run off the end. Without extents there is nothing to
    // compare with.
    if (r.cell_values && r.extents &&
        std::int64_t(r.cell_values->size()) != 2 * chain::cell_value_block(*r.extents)) {
        throw std::runtime_error(name + ": " + std::to_string(r.cell_values->size()) +
                                 " cell values, and a grid of those extents has " +
                                 std::to_string(2 * chain::cell_value_block(*r.extents)));
    }

    // Every array read-only and ending at a page that faults, as the check gave them.
    const auto ints = [](const std::optional<std::int32_t>& v) {
        return v ? std::optional<contract::GuardedInt>(
                       contract::read_only_copy<std::int32_t>(std::array{*v}))
                 : std::nullopt;
    };
    // The call below holds bare pointers into these arrays, so all of them must stay alive until
    // the plug-in has returned and the rates are printed.
    const auto amounts = contract::read_only_copy<double>(r.amounts);
    const auto divisors = contract::read_only_copy<double>(r.divisors);
    contract::GuardedArray<double> rates(4);
    // The same NaN that PreparedCall::call sets: a rate the plug-in leaves unwritten prints as
    // nan:0x7ff4a5a5a5a5a5a5.
    for (std::size_t n = 0; n < 4; ++n) rates[n] = contract::from_bits(0x7FF4A5A5A5A5A5A5);
    const auto i = ints(r.cell ? std::optional(r.cell->i) : std::nullopt);
    const auto j = ints(r.cell ? std::optional(r.cell->j) : std::nullopt);
    const auto k = ints(r.cell ? std::optional(r.cell->k) : std::nullopt);
    const auto n1 = ints(r.extents ? std::optional(r.extents->n1) : std::nullopt);
    const auto n2 = ints(r.extents ? std::optional(r.extents->n2) : std::nullopt);
    const auto n3 = ints(r.extents ? std::optional(r.extents->n3) : std::nullopt);
    const auto h1 = ints(r.host_arg_1), h2 = ints(r.host_arg_2), h8 = ints(r.host_arg_8),
               h9 = ints(r.host_arg_9);
    std::optional<contract::GuardedArray<double>> host_constants, cell_values;
    if (r.host_constants)
        host_constants.emplace(contract::read_only_copy<double>(*r.host_constants));
    if (r.cell_values) cell_values.emplace(contract::read_only_copy<double>(*r.cell_values));
    // Turns an argument the file gives as null back into a null pointer, so the plug-in sees the
    // same absent arguments as in the recorded call.
    const auto at = [](const auto& guarded) { return guarded ? guarded->data() : nullptr; };
    decaychain::RxnsCall call;
    call.host_arg_1 = at(h1);
    call.host_arg_2 = at(h2);
    call.cell_index_1 = at(i);
    call.cell_index_2 = at(j);
    call.cell_index_3 = at(k);
    call.amounts = amounts.data();
    call.rates = rates.data();
    call.host_arg_8 = at(h8);
    call.host_arg_9 = at(h9);
    call.divisors = divisors.data();
    call.host_constants = at(host_constants);
    call.grid_extent_3 = at(n3);
    call.grid_extent_2 = at(n2);
    call.grid_extent_1 = at(n1);
    call.cell_values = at(cell_values);

    // Declared outside the try block, so the library stays loaded for the call; leaving the block
    // would otherwise unload it.
    std::unique_ptr<loader::PluginLibrary> library;
    try {
        library = std::make_unique<loader::PluginLibrary>(plugin);
    } catch (const loader::PluginLoadError& error) {
        throw std::runtime_error(utf8_of(plugin) + ": cannot be loaded: " + error.what());
    }
    // Flushed before the call, which runs in this process: if the plug-in crashes or hangs, this
    // line has already been shown.
    out << "rxnscheck: the call of the " << r.check << " check (model " << model_word(r.model)
        << "), from " << name << "\n"
        << std::flush;
    const std::int32_t returned = call_plugin(library->rxns(), call);
    out << "returned " << returned << (returned == 0 ? "" : " (not 0)") << "\n";
    // A return value other than 0 counts as a difference by itself, even when all four rates
    // agree.
    bool differs = returned != 0;
    std::optional<chain::SpeciesValues> expected;
    if (r.law) {
        expected = chain::compute_chain_rates(
            *r.law, {r.amounts[0], r.amounts[1], r.amounts[2], r.amounts[3]},
            {r.divisors[0], r.divisors[1], r.divisors[2], r.divisors[3]});
    }
    // The zeros only fill the array when there is no law; the loop compares nothing unless
    // `expected` is set.
    const double law[4] = {expected ? expected->s1 : 0, expected ? expected->s2 : 0,
                           expected ? expected->s3 : 0, expected ? expected->s4 : 0};
    for (std::size_t n = 0; n < 4; ++n) {
        out << "rates(" << n + 1 << ") " << hex_float(rates[n]) << " " << contract::hex(rates[n]);
        if (expected) {
            // Goes on after a difference, so that all four rates are printed, each with its bits.
            const bool same = contract::same_result(law[n], rates[n]);
            differs = differs || !same;
            out << ", expected " << hex_float(law[n]) << " " << contract::hex(law[n])
                << (same ? "" : ": differs");
        }
        out << "\n";
    }
    if (!expected) out << "no rate law to hold the rates to (law none)\n";
    // With no law the rates are shown but not judged, and the return value alone decides the
    // status.
    return differs ? 1 : 0;
}

}  // namespace rxnscheck
