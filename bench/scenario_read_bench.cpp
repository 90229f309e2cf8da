// scenario_read_bench [--megabytes=N] [benchmark flags]: how fast chainhost reads a large
// scenario file and how much memory it takes, on one core. Each scenario file (100 MB by
// default) gives k3 and k4 for every cell of a grid; reading it is what `chainhost run` and
// `verify` do before anything else: the file read whole, parsed, every field checked, the cell
// values left as doubles. Bytes per second are of the file; the memory is the peak of the
// heap while it is read (every operator new counted), against the file's size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bench/take_flag.hpp"
#include "chainhost/app/scenario_json.hpp"

// The heap now and at its highest, counted by replacing the global operator new and delete.
namespace {
std::atomic<std::size_t> heap_now{0}, heap_peak{0};

void* counted_new(std::size_t size) {
    // The size is kept before the block, so that delete knows what it frees.
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = heap_now += size;
    std::size_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {}
    return static_cast<char*>(block) + 16;
}
void counted_delete(void* pointer) {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - 16;
    heap_now -= *static_cast<std::size_t*>(block);
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* pointer) noexcept { counted_delete(pointer); }
void operator delete[](void* pointer) noexcept { counted_delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_delete(pointer); }

namespace {

namespace fs = std::filesystem;

// How the cell values are written.
enum class Values {
    exported,  // as a program exports measured values: six significant digits, "0.00213457"
    full,      // with every digit a double has (C's %.17g), "0.0021345678901234567"
    shortest,  // one digit each, "2": the most values, and doubles, a file of its size holds
};

const char* name_of(Values values) {
    switch (values) {
        case Values::exported:
            return "six_digits";
        case Values::full:
            return "seventeen_digits";
        case Values::shortest:
            return "one_digit";
    }
    return "";
}

// A cellchain scenario of about `megabytes` MB whose k3 and k4 are given for every cell, on a
// grid of n x n x 1 cells; written a piece at a time, so that writing it takes little memory.
fs::path write_scenario(Values values, double megabytes) {
    const char* format = values == Values::full ? "%.17g" : "%.6g";
    const double bytes_per_value = values == Values::full       ? 23
                                   : values == Values::exported ? 12
                                                                : 2;
    const auto side = std::int64_t(std::sqrt(megabytes * 1e6 / (2 * bytes_per_value)));
    const fs::path path = fs::temp_directory_path() /
                          ("scenario_read_bench_" + std::string(name_of(values)) + ".json");
    std::ofstream out(path, std::ios::binary);
    out << R"({"plugin": "cellchain", "grid": [)" << side << ", " << side << ", 1], "
        << R"("host_constants": [0.005, 0.003, 0.8, 0.75, 0.65], "cell_values": {)";
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> rate(5e-4, 5e-3);
    for (const char* field : {"k3", "k4"}) {
        out << (field[1] == '3' ? "" : ", ") << '"' << field << "\": [";
        std::string line;
        char number[32];
        for (std::int64_t cell = 0; cell < side * side; ++cell) {
            if (values == Values::shortest) {
                line += cell ? ",2" : "2";
            } else {
                std::snprintf(number, sizeof number, format, rate(random));
                line += cell ? (cell % side ? ", " : ",\n  ") : "";
                line += number;
            }
            if (line.size() > (1 << 16)) {
                out << line;
                line.clear();
            }
        }
        out << line << "]";
    }
    out << R"(}, "amounts": [100, 0, 0, 0], "divisors": [1, 1, 1, 1], "end_time": 3000,)"
        << R"( "output_interval": 100, "rtol": 1e-10, "atol": 1e-12})"
        << "\n";
    return path;
}

void ReadScenario(benchmark::State& state, Values values, double megabytes) {
    const fs::path path = write_scenario(values, megabytes);
    const auto file_bytes = double(fs::file_size(path));
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = heap_now.load();
        heap_peak = before;
        const chainhost::Scenario scenario = chainhost::read_scenario_file(path);
        benchmark::DoNotOptimize(scenario.k3.at(0));
        peak = std::max(peak, heap_peak.load() - before);
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    state.SetBytesProcessed(std::int64_t(file_bytes * double(state.iterations())));
    state.counters["file_MB"] = file_bytes / 1e6;
    state.counters["peak_heap_MB"] = double(peak) / 1e6;
    state.counters["peak_per_file_byte"] = double(peak) / file_bytes;
}

using bench::take_flag;

}  // namespace

int main(int argc, char** argv) {
    double megabytes = 100;
    if (const auto text = take_flag(argc, argv, "megabytes")) {
        char* end = nullptr;
        megabytes = std::strtod(text->c_str(), &end);
        if (end == text->c_str() || *end || !(megabytes >= 0.01 && megabytes <= 900)) {
            std::cerr << "scenario_read_bench: --megabytes=" << *text
                      << ": give a size from 0.01 to 900, as --megabytes=100\n";
            return 2;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    for (const Values values : {Values::exported, Values::full, Values::shortest}) {
        benchmark::RegisterBenchmark((std::string("ReadScenario/") + name_of(values)).c_str(),
                                     [values, megabytes](benchmark::State& state) {
                                         ReadScenario(state, values, megabytes);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
