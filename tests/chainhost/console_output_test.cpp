// Text to a Windows console goes out as UTF-16; to files and pipes as the UTF-8 bytes. The
// function that decides is held to every kind of handle, and, where Wine gives this process a
// console, what the console shows is read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "decaychain/console_output.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
using decaychain::complete_utf8_prefix;

TEST(CompleteUtf8Prefix, StopsBeforeASequenceNotYetWhole) {
    struct Case {
        std::string bytes;
        std::size_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3", 1},          // é cut after its first byte
        {"a\xC3\xA9", 3},      // é whole
        {"\xE4\xB8", 0},       // 中 cut
        {"x\xE4\xB8\xAD", 4},  // 中 whole
        {"\xF0\x9F\x98", 0},   // a four-byte character cut
        {"\xF0\x9F\x98\x80", 4},
        {"\x80\x80\x80\x80\x80", 5},  // no lead byte: passed on, to be replaced
        {"ok\xFF", 3},                // not UTF-8 at all: passed on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(complete_utf8_prefix(c.bytes), c.expected) << testing::PrintToString(c.bytes);
    }
}

#ifdef _WIN32
TEST(StreamTarget, FilesPipesAndTheNullDeviceGetBytes) {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"con", 0, name), 0u);
    const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(decaychain::stream_target(file), decaychain::StreamTarget::bytes);
    CloseHandle(file);

    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    EXPECT_EQ(decaychain::stream_target(write_end), decaychain::StreamTarget::bytes);
    CloseHandle(read_end);
    CloseHandle(write_end);

    const HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(decaychain::stream_target(null_device), decaychain::StreamTarget::bytes);
    CloseHandle(null_device);
    EXPECT_EQ(decaychain::stream_target(INVALID_HANDLE_VALUE), decaychain::StreamTarget::bytes);
}

// ctest runs this program a second time with a console for its stdout (a terminal Wine is
// given, console_output_test_on_console): there the characters the console holds are read back.
TEST(StreamTarget, AConsoleGetsUtf16AndShowsTheCharacters) {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    if (decaychain::stream_target(console) != decaychain::StreamTarget::console) {
        GTEST_SKIP() << "stdout is not a console here";
    }
    std::fflush(stdout);
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
    const COORD start = info.dwCursorPosition;
    {
        const std::unique_ptr<std::streambuf> buffer = decaychain::console_buffer(console);
        std::ostream out(buffer.get());
        // Split inside "è" and inside "é": each half waits for the rest.
        const std::string text = "Mod\xC3\xA8le caf\xC3\xA9";
        out.write(text.data(), 4);
        out.flush();
        out.write(text.data() + 4, 9);
        out.flush();
        out.write(text.data() + 13, std::streamsize(text.size() - 13));
        out.flush();
    }
    const std::wstring expected = L"Mod\u00E8le caf\u00E9";
    std::wstring shown(expected.size(), L'\0');
    DWORD read = 0;
    ASSERT_TRUE(
        ReadConsoleOutputCharacterW(console, shown.data(), DWORD(shown.size()), start, &read));
    shown.resize(read);
    std::printf("\n");
    ASSERT_TRUE(shown == expected) << "the console holds other characters";
    // What the run on a console looks for (in ASCII: C stdio writes bytes).
    std::printf("the console holds what was written\n");
    std::fflush(stdout);
}
#endif

}  // namespace
