// What chainhost writes to a terminal: outside text made printable (every control character
// and every byte that is not UTF-8 shown as '?', other characters kept), and the progress
// bar's bytes, which hold no escape sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "chainhost/app/progress_bar.hpp"
#include "decaychain/terminal_text.hpp"

namespace {

using decaychain::printable;

// A well-formed control character gives one '?' however many bytes it has (C2 80 gives one), while
// a malformed sequence gives one for each byte (E4 B8 gives two).
TEST(Printable, ControlsAndMalformedUtf8ShowAsQuestionMarks) {
    const struct {
        const char* name;
        // A \x escape swallows every hex digit after it, hence the literal split before 2J and the
        // letter e written as \x65. The nul case passes its length, since the text would otherwise
        // end at the zero.
        std::string text, shown;
    } cases[] = {
        {"ascii", "s.json", "s.json"},
        {"escape_sequence", "a\x1b[2Jb", "a?[2Jb"},
        {"line_ends_and_tab", "a\nb\r\tc", "a?b??c"},
        {"nul_and_del", std::string("a\0b\x7f", 4), "a?b?"},
        {"c1_controls",
         "\xC2\x80x\xC2\x85y\xC2\x9B"
         "2J\xC2\x9F",
         "?x?y?2J?"},
        {"latin_and_cjk_kept", "donn\xC3\xA9\x65s-\xE4\xB8\xAD", "donn\xC3\xA9\x65s-\xE4\xB8\xAD"},
        {"no_break_space_and_emoji_kept", "\xC2\xA0\xF0\x9F\x98\x80", "\xC2\xA0\xF0\x9F\x98\x80"},
        {"lone_bytes", "\xFF\x80\xC0", "???"},
        {"truncated_sequence", "\xE4\xB8", "??"},
        {"truncated_then_ascii", "\xE4\xB8x", "??x"},
        {"overlong_slash", "\xC0\xAF\xE0\x80\xAF", "?????"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past_u10ffff", "\xF4\x90\x80\x80", "????"},
        {"highest_kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.name;
}

// Columns follow characters, not bytes: the first accented word is five bytes but three columns,
// and two wide characters plus x give 2 + 2 + 1 = 5.
TEST(TerminalColumns, WideCharactersTakeTwo) {
    EXPECT_EQ(decaychain::terminal_columns("s.json"), 6u);
    EXPECT_EQ(decaychain::terminal_columns("\xC3\xA9t\xC3\xA9"), 3u);          // été
    EXPECT_EQ(decaychain::terminal_columns("\xE4\xB8\xAD\xE6\x96\x87x"), 5u);  // 中文x
}

// A bar that draws at once into a string.
struct DrawnBar {
    // Declared before the bar so that it is destroyed after it: the bar still writes its erasing
    // bytes here while being destroyed.
    std::string bytes;
    // Optional so that a test can end the bar with reset() and then read what it wrote.
    std::optional<chainhost::ProgressBar> bar;
    explicit DrawnBar(const std::string& label) {
        bar.emplace(
            label, [this](std::string_view piece) { bytes.append(piece); },
            std::chrono::seconds(0));
    }
};

TEST(ProgressBar, RedrawsAndErasesWithoutEscapeSequences) {
    DrawnBar drawn("szen\xC3\xA1rio-\xE4\xB8\xAD");  // szenário-中: 11 columns
    drawn.bar->update(0.5);
    // A fraction above 1 draws as a full bar and 100.0%, not 150%.
    drawn.bar->update(1.5);
    // Half of 40 cells is 20 marks. The percentage is padded to one width, so each redraw covers
    // the last: 2 for " [", 40 cells, 1 for "]" and 7 for " 100.0%" make 50 columns.
    const std::string half = "\rszen\xC3\xA1rio-\xE4\xB8\xAD [" + std::string(20, '#') +
                             std::string(20, ' ') + "]  50.0%";
    const std::string whole =
        "\rszen\xC3\xA1rio-\xE4\xB8\xAD [" + std::string(40, '#') + "] 100.0%";
    EXPECT_EQ(drawn.bytes, half + whole);
    // Destroying the bar erases its line. The label is 13 bytes but 11 columns, so a count of
    // bytes would blank two too many.
    drawn.bar.reset();
    // Spaces over every column drawn: the label's 11 and the bar's 50.
    EXPECT_EQ(drawn.bytes, half + whole + "\r" + std::string(11 + 50, ' ') + "\r");
    EXPECT_EQ(drawn.bytes.find('\x1b'), std::string::npos);
}

TEST(ProgressBar, ShowsItsLabelPrintable) {
    DrawnBar drawn("n\x1b[2J\nx");
    drawn.bar->update(0);
    drawn.bar.reset();
    // The cleaned label n?[2J?x is 7 columns, and the erasure is measured on it rather than on the
    // raw text.
    EXPECT_EQ(drawn.bytes, "\rn?[2J?x [" + std::string(40, ' ') + "]   0.0%\r" +
                               std::string(7 + 50, ' ') + "\r");
}

TEST(ProgressBar, StaysSilentBeforeItsQuietStart) {
    std::string bytes;
    {
        // The inner scope destroys the bar before the check, so this also shows that a bar that
        // never drew erases nothing.
        chainhost::ProgressBar bar(
            "s", [&](std::string_view piece) { bytes.append(piece); }, std::chrono::hours(1));
        bar.update(0.5);
    }
    EXPECT_EQ(bytes, "");
}

}  // namespace
