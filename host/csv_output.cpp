#include "host/csv_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/text_format.hpp"

namespace host {
namespace {

// A file opened for writing whose every failure, closing included, is an exception.
class CsvFile {
   public:
    explicit CsvFile(const std::filesystem::path& path) : path_(path) {
        file_ = std::fopen(path.string().c_str(), "wb");
        if (!file_) fail();
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    }
    ~CsvFile() {
        if (file_) std::fclose(file_);
    }
    void put(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail();
    }
    void close() {
        const bool failed = std::fflush(file_) != 0 || std::ferror(file_);
        const bool close_failed = std::fclose(file_) != 0;
        file_ = nullptr;
        if (failed || close_failed) fail();
    }

   private:
    [[noreturn]] void fail() const {
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
    }
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

void append_amounts(std::string& line, const Species& amounts) {
    for (double value : amounts) {
        line += ',';
        line += full_precision(value);
    }
    line += '\n';
}

}  // namespace

void write_concentrations_csv(const std::filesystem::path& path, const RunResult& result) {
    CsvFile file(path);
    file.put("time,i,j,k,c1,c2,c3,c4\n");
    std::string line;
    for (std::size_t m = 0; m < result.times.size(); ++m) {
        const std::string time = shortest(result.times[m]);
        for (std::size_t row = 0; row < result.output_cells.size(); ++row) {
            const chain::CellIndex& cell = result.output_cells[row];
            line = time + ',' + std::to_string(cell.i) + ',' + std::to_string(cell.j) + ',' +
                   std::to_string(cell.k);
            append_amounts(line, result.at(row, m));
            file.put(line);
        }
    }
    file.close();
}

void write_totals_csv(const std::filesystem::path& path, const RunResult& result) {
    CsvFile file(path);
    file.put("time,m1,m2,m3,m4\n");
    std::string line;
    for (std::size_t m = 0; m < result.times.size(); ++m) {
        line = shortest(result.times[m]);
        append_amounts(line, result.totals[m]);
        file.put(line);
    }
    file.close();
}

}  // namespace host
