#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "chainhost/csv/byte_sink.hpp"
#include "chainhost/engine/grid_integration.hpp"

namespace chainhost {

// Text gathered into one large buffer and handed to a sink when it fills: numbers are
// formatted straight into it (std::to_chars, format_17g).
class CsvBuffer {
   public:
    explicit CsvBuffer(ByteSink& sink, std::size_t capacity = std::size_t(1) << 20);
    CsvBuffer(const CsvBuffer&) = delete;
    CsvBuffer& operator=(const CsvBuffer&) = delete;

    void text(std::string_view text);
    void integer(long long value);
    // 17 significant digits, the bytes printf's "%.17g" gives (they read back as the same
    // double).
    void amount(double value);
    // ",a1,a2,a3,a4\n"
    void amounts_row_end(const PerSpecies& amounts);
    void flush();

   private:
    // Room for the longest row of either file.
    static constexpr std::size_t kRowRoom = 256;
    void make_room() {
        if (std::size_t(end_ - next_) < kRowRoom) flush();
    }
    ByteSink& sink_;
    std::unique_ptr<char[]> buffer_;
    char* next_;
    char* end_;
};

// concentrations.csv: "time,i,j,k,c1,c2,c3,c4", one row per output time and output cell.
// totals.csv: "time,m1,m2,m3,m4", sums over every cell. Amounts carry 17 significant digits;
// times are the shortest decimals that read back as the same doubles. Each output time is
// written as the run reports it; finish() hands over what is left.
class RunCsvWriter final : public OutputTimeObserver {
   public:
    RunCsvWriter(const Scenario& scenario, ByteSink& concentrations, ByteSink& totals);
    void at_time(std::size_t time_index, double time, const CellAmounts& cells,
                 const PerSpecies& totals) override;
    void finish();

   private:
    const Scenario& scenario_;
    std::vector<std::int64_t> listed_cells_;  // offsets of the output cells, when listed
    CsvBuffer concentrations_, totals_;
};

}  // namespace chainhost
