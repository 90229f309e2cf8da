// How the loader's refusals are put: the system's message with its inserts filled (never a
// "%1" shown), and what the file is for when it is not for this program.
#include <gtest/gtest.h>

#include "loader/load_failure.hpp"
#include "support/plugin_paths.hpp"

namespace {

// An insert's number is read whole, so %10 becomes "..." and not the file followed by 0; the
// fourth dot in that case is the sentence's own full stop. A format such as !s! goes with its
// insert, %0 ends the text, and a percent sign with no digit after it stays.
TEST(WithInsertsFilled, TheFileForTheFirstAndNoInsertLeft) {
    struct Case {
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {"Bad EXE format for %1.", "Bad EXE format for C:\\p\\x.dll."},
        {"%1 is not a valid Win32 application.", "C:\\p\\x.dll is not a valid Win32 application."},
        {"The file %1!s! needs %2 and %10.", "The file C:\\p\\x.dll needs ... and ...."},
        {"No inserts, 100% sure", "No inserts, 100% sure"},
        {"ends here%0", "ends here"},
        {"trailing %", "trailing %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loader::with_inserts_filled(c.message, "C:\\p\\x.dll"), c.expected) << c.message;
    }
}

// An empty result means there is no mismatch to report, which covers both a plug-in of this build
// and a file that does not exist. For the other DLL the wording depends on the system and bitness
// this test is compiled for.
TEST(MachineMismatch, NamesTheOtherBitnessOrSystemAndNothingForThisProgramsOwn) {
    EXPECT_EQ(loader::machine_mismatch(testsupport::built_plugin("cellchain")), "");
    EXPECT_EQ(loader::machine_mismatch("no such file here"), "");
    const std::string other = loader::machine_mismatch(OTHER_BITNESS_DLL);
#if defined(_WIN64)
    EXPECT_EQ(other,
              "a 32-bit DLL; this load_failure_test.exe is 64-bit: use the win32 package's "
              "load_failure_test.exe, or a 64-bit build of the plug-in");
#elif defined(_WIN32)
    EXPECT_EQ(other,
              "a 64-bit DLL; this load_failure_test.exe is 32-bit: use the win64 package's "
              "load_failure_test.exe, or a 32-bit build of the plug-in");
#else
    EXPECT_EQ(other, "a Windows DLL, not a shared object for this system");
#endif
}

}  // namespace
