// A stand-in for gnuplot, built as bin/fake-gnuplot/gnuplot(.exe): it records how it was started
// and behaves as FAKE_GNUPLOT_MODE says, so that the tests can see exactly what chainhost
// passes to gnuplot and how it copes with a gnuplot that fails, hangs or draws half a picture.
//
// Started as chainhost starts it, `gnuplot -c SCRIPT PNG DATA TITLE SVG VALUE-SCALE TIME-SCALE
// QUANTITY`, it writes to PNG (and to SVG, unless that is ''):
//   draw (default)  a small whole PNG (and SVG);
//   truncated       the same PNG cut off before its IEND chunk (and a whole SVG);
//   truncated-svg   a whole PNG, and the SVG cut off before its </svg>;
//   fail            nothing, a message on stderr and exit status 1;
//   nothing         nothing, and exit status 0 (as a gnuplot without a working terminal can);
//   hang            nothing; it writes its process id to FAKE_GNUPLOT_RECORD.started and waits
//                   to be stopped;
//   hang-second     draws the first time (FAKE_GNUPLOT_RECORD.drawn remembers it) and hangs
//                   the next, as the demo's second scenario would see it.
// With FAKE_GNUPLOT_RECORD set it first writes there, as JSON, its arguments (UTF-8, as the
// C runtime split its command line), what it read from stdin, the script's text and the data
// file's.
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf8.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

long process_id() {
#ifdef _WIN32
    return long(GetCurrentProcessId());
#else
    return long(getpid());
#endif
}

using ::platform::path_from_utf8;

// A 1 x 1 grey PNG: signature, IHDR, IDAT, IEND.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xd7, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0xdd, 0x43, 0x6a, 0xf4, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string read_all(std::istream& in) {
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int fake(const std::string& program, const std::vector<std::string>& arguments) {
    const auto mode = ::platform::environment_variable("FAKE_GNUPLOT_MODE").value_or("draw");
    const auto record = ::platform::environment_variable("FAKE_GNUPLOT_RECORD");
    const bool started_as_chainhost_does = arguments.size() == 9 && arguments[0] == "-c";
    if (record) {
        nlohmann::json facts;
        facts["program"] = program;
        facts["arguments"] = arguments;
        facts["stdin"] = read_all(std::cin);
        if (started_as_chainhost_does) {
            std::ifstream script(path_from_utf8(arguments[1]), std::ios::binary);
            facts["script"] = read_all(script);
            std::ifstream data(path_from_utf8(arguments[3]), std::ios::binary);
            facts["data"] = read_all(data);
        }
        // A POSIX file name need not be UTF-8; JSON text must be (U+FFFD stands in).
        std::ofstream(path_from_utf8(*record), std::ios::binary)
            << facts.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (!started_as_chainhost_does) return 0;
    const std::filesystem::path png = path_from_utf8(arguments[2]);
    if (mode == "fail") {
        std::cerr << "\n         \"script.gp\" line 13: all points y value undefined!\n";
        return 1;
    }
    if (mode == "nothing") return 0;
    const bool drawn_before = record && std::filesystem::exists(path_from_utf8(*record + ".drawn"));
    if (mode == "hang" || (mode == "hang-second" && drawn_before)) {
        if (record) std::ofstream(path_from_utf8(*record + ".started")) << process_id() << "\n";
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    if (mode == "hang-second" && record) std::ofstream(path_from_utf8(*record + ".drawn")) << "\n";
    const std::size_t length = mode == "truncated" ? sizeof kPng - 12 : sizeof kPng;
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(kPng), length);
    if (!arguments[5].empty()) {
        const std::string svg =
            "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" "
            "height=\"1\">\n</svg>\n";
        std::ofstream(path_from_utf8(arguments[5]), std::ios::binary)
            << (mode == "truncated-svg" ? svg.substr(0, svg.size() - 7) : svg);
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments = ::platform::utf8_arguments(argc, argv);
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    return fake(program, arguments);
}
#else
int main(int argc, char** argv) {
    return fake(argv[0], std::vector<std::string>(argv + 1, argv + argc));
}
#endif
