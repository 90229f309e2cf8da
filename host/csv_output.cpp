/*
 * Writes a run's results as CSV text, one file for the amounts per output cell and one for the
 * totals. Both writers build each row in a reused string, let append_amounts add the values and
 * the line end, and hand the row to the staged file, which the caller closes or commits.
 */
#include "host/csv_output.hpp"

#include <string>

#include "host/text_format.hpp"

namespace host {
namespace {

void append_amounts(std::string& line, const Species& amounts) {
    for (double value : amounts) {
        line += ',';
        line += full_precision(value);
    }
    line += '\n';
}

}  // namespace

void write_concentrations_csv(StagedFile& file, const RunResult& result) {
    file.write("time,i,j,k,c1,c2,c3,c4\n");
    std::string line;
    for (std::size_t m = 0; m < result.times.size(); ++m) {
        const std::string time = shortest(result.times[m]);
        // Rows follow the order of output_cells; a cell listed twice is written twice.
        for (std::size_t row = 0; row < result.output_cells.size(); ++row) {
            const chain::CellIndex& cell = result.output_cells[row];
            line = time + ',' + std::to_string(cell.i) + ',' + std::to_string(cell.j) + ',' +
                   std::to_string(cell.k);
            append_amounts(line, result.at(row, m));
            file.write(line);
        }
    }
}

void write_totals_csv(StagedFile& file, const RunResult& result) {
    file.write("time,m1,m2,m3,m4\n");
    std::string line;
    for (std::size_t m = 0; m < result.times.size(); ++m) {
        line = shortest(result.times[m]);
        append_amounts(line, result.totals[m]);
        file.write(line);
    }
}

}  // namespace host
