// What gnuplot leaves decides the run: a failed, missing or cut-off picture (PNG or SVG) is
// status 3 naming gnuplot, with the previous outputs intact; a PNG is whole only when its
// chunks end exactly with IEND. Uses the fake gnuplot of fake_gnuplot.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chainhost/app/gnuplot_plot.hpp"
#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

// One run of chainhost and what it must give. The mode is handed to the fake gnuplot, and message
// need only occur somewhere in stderr, so an empty one matches any text and leaves the status to
// decide.
struct PictureCase {
    const char* mode;
    bool svg;  // chain.svg asked for too
    int status;
    const char* message;
};

TEST(Picture, WhatGnuplotLeavesDecidesTheRun) {
    // The fake's failure text starts with a newline and nine spaces, yet the expected message has
    // the quoted script name right after "chain.png: ", so chainhost must drop that leading blank
    // space.
    const PictureCase cases[] = {
        {"draw", false, 0, ""},
        {"draw", true, 0, ""},
        {"truncated", false, 3, "left chain.png cut off (no PNG ending with IEND)"},
        {"truncated", true, 3, "left chain.png cut off (no PNG ending with IEND)"},
        {"truncated-svg", true, 3, "left chain.svg cut off (no SVG ending with </svg>)"},
        {"fail", false, 3,
         "failed to draw chain.png: \"script.gp\" line 13: all points y value undefined!"},
        {"fail", true, 3, "failed to draw chain.png and chain.svg: \"script.gp\" line 13:"},
        {"nothing", false, 3, "exited with status 0 but wrote no picture into chain.png"},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.svg ? " --svg" : ""));
        TemporaryFolder folder;
        write_scenario(folder / "s.json", small_scenario());
        // Earlier outputs are put in place first, so that a failed run can be seen to keep them
        // and a good one to replace them.
        write_previous_outputs(folder / "out");
        const FakeGnuplot gnuplot(folder, c.mode);
        std::vector<std::string> arguments{"run", text(folder / "s.json"), "--out",
                                           text(folder / "out")};
        if (c.svg) arguments.push_back("--svg");
        const auto result = run_chainhost(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (c.status != 0) {
            EXPECT_NE(result.err.find("gnuplot (" + text(fake_gnuplot()) + ")"), std::string::npos)
                << result.err;
        }
        if (c.status == 0) {
            std::vector<std::string> outputs = kOutputs;
            // The listing is compared in order, and chain.svg belongs between chain.png and
            // concentrations.csv.
            if (c.svg) outputs.insert(outputs.begin() + 1, "chain.svg");
            EXPECT_EQ(folder_listing(folder / "out"), outputs);
            EXPECT_TRUE(chainhost::is_whole_png(folder / "out" / "chain.png"));
            // Without --svg there is no chain.svg, and the check must then answer false for the
            // missing file.
            EXPECT_EQ(chainhost::is_whole_svg(folder / "out" / "chain.svg"), c.svg);
            EXPECT_NE(read_file(folder / "out" / "totals.csv"), "previous totals.csv");
        } else {
            expect_previous_outputs(folder / "out");
        }
        // Whether the run succeeded or failed, nothing else may be left beside the output folder;
        // record.json comes from the fake gnuplot.
        EXPECT_EQ(folder_listing(folder.path()),
                  (std::vector<std::string>{"out", "record.json", "s.json"}));
    }
}

TEST(Picture, WholeMeansChunksThatEndExactlyWithIend) {
    TemporaryFolder folder;
    const std::string signature = "\x89PNG\r\n\x1a\n";
    // The length is given because the leading zero bytes would otherwise end the string at once: 4
    // bytes of length, 4 of type and 4 of CRC make 12.
    const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // Appended in place: GCC 12 at -O3 warns, wrongly, of a bounds overrun in the sum of
    // three temporaries.
    std::string header("\0\0\0\x0dIHDR", 8);
    // The declared length 0x0d is 13, so 13 data bytes and a 4-byte CRC complete a 25-byte chunk.
    // "crc!" is no real checksum, so the "whole" case also shows that CRCs are not verified.
    header.append(13, '\1').append("crc!");
    // The cut header keeps 15 of its 25 bytes, ending 7 bytes into the data. The tEXt chunk
    // declares 12 bytes, exactly the IEND chunk it carries as data, so a search for IEND's bytes
    // would find them although no such chunk follows.
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"whole", signature + header + iend, true},
        {"no_iend", signature + header, false},
        {"cut_inside_a_chunk", signature + header.substr(0, 15), false},
        {"bytes_after_iend", signature + header + iend + "x", false},
        {"iend_bytes_inside_a_chunk", signature + std::string("\0\0\0\x0ctEXt", 8) + iend + "crc!",
         false},
        {"not_a_png", "GIF89a" + header + iend, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        write_file(folder / c.name, c.bytes);
        EXPECT_EQ(chainhost::is_whole_png(folder / c.name), c.whole) << c.name;
    }
}

}  // namespace
