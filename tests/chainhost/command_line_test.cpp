// What chainhost's command line refuses, and how it says so: status 2, the word it could not
// take named, and what it takes instead.
#include <gtest/gtest.h>

#include "chainhost_process.hpp"

namespace {

// Runs chainhost once for each row of a table of bad command lines and checks its exit status, the
// row's fragment of the error text, the pointer to --help and an empty stdout.
struct BadCommandLine {
    // Must not be empty: the checks read the first word to label failures and pick out the frob
    // rows.
    std::vector<std::string> arguments;
    // Searched for anywhere in stderr, so a row may hold only the part that matters.
    const char* expected;
};

TEST(CommandLine, AWordItCannotTakeIsNamedWithWhatItTakes) {
    const std::string commands = "; the commands are run, verify, probe and demo";
    // The last row's 99999999999999999999 exceeds the largest 64-bit integer, about 1.8e19, so the
    // message must repeat the digits as typed, not a wrapped or clamped value.
    const BadCommandLine cases[] = {
        {{"frob"}, "chainhost: \"frob\" is not a command"},
        {{"frob", "x.json"},
         "chainhost: \"frob\" is not a command; the commands are run, verify, probe and demo"},
        {{"Run", "x.json"}, "chainhost: \"Run\" is not a command (commands are lower case: run)"},
        {{"VERIFY"}, "(commands are lower case: verify)"},
        {{"run", "x.json", "--threads", "abc"},
         "--threads: must be a whole number of threads from 1 to 4096; abc is not a number"},
        {{"verify", "x.json", "--threads", "2.5"}, "; 2.5 is not a whole number"},
        {{"demo", "--threads", "0"},
         "--threads: must be a whole number of threads from 1 to 4096, not 0"},
        {{"run", "x.json", "--threads", "99999999999999999999"},
         "from 1 to 4096, not 99999999999999999999"},
    };
    for (const BadCommandLine& c : cases) {
        const auto result = chainhost_tests::run_chainhost(c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments[0] << "\n" << result.err;
        EXPECT_NE(result.err.find(c.expected), std::string::npos)
            << c.arguments[0] << ": expected\n  " << c.expected << "\ngot\n  " << result.err;
        // Covers the row with frob alone, whose own fragment stops before the list.
        if (c.arguments[0] == "frob") {
            EXPECT_NE(result.err.find(commands), std::string::npos) << result.err;
        }
        EXPECT_NE(result.err.find("Run with --help"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
