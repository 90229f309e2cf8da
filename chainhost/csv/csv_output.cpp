/*
 * Formats a run's results into two memory buffers, one per CSV file, that empty into their sinks
 * as they fill. The constructor buffers the headers, each at_time call adds its cell rows and one
 * totals row, and finish() must come last: no destructor flushes, so without it the buffered tail
 * is lost.
 */
#include "chainhost/csv/csv_output.hpp"

#include <charconv>
#include <cstring>

#include "chainhost/csv/format_17g.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {

// At least 512 bytes, so a flushed buffer has more than the kRowRoom that make_room() promises.
CsvBuffer::CsvBuffer(ByteSink& sink, std::size_t capacity)
    : sink_(sink),
      buffer_(new char[std::max(capacity, 2 * kRowRoom)]),
      next_(buffer_.get()),
      end_(buffer_.get() + std::max(capacity, 2 * kRowRoom)) {}

void CsvBuffer::text(std::string_view text) {
    while (!text.empty()) {
        // Flushing only when full leaves room for at least one byte, so the loop advances even for
        // text longer than the buffer.
        if (next_ == end_) flush();
        const std::size_t part = std::min(text.size(), std::size_t(end_ - next_));
        std::memcpy(next_, text.data(), part);
        next_ += part;
        text.remove_prefix(part);
    }
}

void CsvBuffer::integer(long long value) {
    make_room();
    next_ = std::to_chars(next_, end_, value).ptr;
}

void CsvBuffer::amount(double value) {
    make_room();
    next_ = format_17g(next_, value);
}

// One check covers the row: four commas, four numbers of at most 25 characters and a newline make
// 105 bytes, within kRowRoom.
void CsvBuffer::amounts_row_end(const PerSpecies& amounts) {
    make_room();
    for (double value : amounts) {
        *next_++ = ',';
        next_ = format_17g(next_, value);
    }
    *next_++ = '\n';
}

// The sink sees a view of memory that is overwritten next, so it must finish with the bytes before
// write returns.
void CsvBuffer::flush() {
    if (next_ != buffer_.get())
        sink_.write(std::string_view(buffer_.get(), std::size_t(next_ - buffer_.get())));
    next_ = buffer_.get();
}

RunCsvWriter::RunCsvWriter(const Scenario& s, ByteSink& concentrations, ByteSink& totals)
    : scenario_(s), concentrations_(concentrations), totals_(totals) {
    // Offsets stay parallel to output_cells: at_time reads both with the same index.
    if (!s.all_cells) {
        for (const chain::CellIndex& cell : s.output_cells) {
            listed_cells_.push_back(chain::cell_value_offset(cell, s.grid));
        }
    }
    concentrations_.text("time,i,j,k,c1,c2,c3,c4\n");
    totals_.text("time,m1,m2,m3,m4\n");
}

void RunCsvWriter::at_time(std::size_t, double time, const CellAmounts& cells,
                           const PerSpecies& totals) {
    char time_text[32];
    const std::string_view time_field(
        time_text,
        std::size_t(std::to_chars(time_text, time_text + sizeof time_text, time).ptr - time_text));
    auto row = [&](const chain::CellIndex& index, std::int64_t cell) {
        concentrations_.text(time_field);
        concentrations_.text(",");
        concentrations_.integer(index.i);
        concentrations_.text(",");
        concentrations_.integer(index.j);
        concentrations_.text(",");
        concentrations_.integer(index.k);
        concentrations_.amounts_row_end(cells[cell]);
    };
    if (scenario_.all_cells) {
        // Cells in storage order, axis 1 fastest, counting the indices along.
        const chain::GridExtents& g = scenario_.grid;
        // Indices start at 1 while offsets start at 0: on a grid with n1 = n2 = 2, offset 3 is
        // (2,2,1) and offset 4 is (1,1,2).
        chain::CellIndex index{1, 1, 1};
        const std::int64_t count = scenario_.cell_count();
        for (std::int64_t cell = 0; cell < count; ++cell) {
            row(index, cell);
            if (++index.i > g.n1) {
                index.i = 1;
                if (++index.j > g.n2) {
                    index.j = 1;
                    ++index.k;
                }
            }
        }
    } else {
        for (std::size_t r = 0; r < listed_cells_.size(); ++r) {
            row(scenario_.output_cells[r], listed_cells_[r]);
        }
    }
    totals_.text(time_field);
    totals_.amounts_row_end(totals);
}

void RunCsvWriter::finish() {
    concentrations_.flush();
    totals_.flush();
}

}  // namespace chainhost
