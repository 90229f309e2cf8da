#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace bench {

// Everything a host holds for one sweep over a small grid: per-cell amounts, divisors and
// rates (four doubles each, cell after cell, as a host keeps its species), per-cell values
// laid out as cellchain reads them (n1 x n2 x n3 x 2, axis 1 fastest), the extents and the
// host constants. One HostGrid belongs to one thread: it starts on a page of its own, so
// threads calling at once never share a cache line.
struct HostGrid {
    static constexpr std::size_t kAlignment = 4096;
    static constexpr int kSpecies = 4;

    std::int32_t n1, n2, n3;
    std::int32_t host_arg_1 = 1, host_arg_2 = 0;
    std::int32_t host_arg_8 = 0, host_arg_9 = 0;
    std::array<double, 5> host_constants{};
    double* amounts = nullptr;      // [cells][4]
    double* divisors = nullptr;     // [cells][4]
    double* rates = nullptr;        // [cells][4]
    double* cell_values = nullptr;  // [2][n3][n2][n1]

    std::int64_t cells() const { return std::int64_t{n1} * n2 * n3; }

    HostGrid(std::int32_t extent_1, std::int32_t extent_2, std::int32_t extent_3);
    HostGrid(const HostGrid&) = delete;
    HostGrid& operator=(const HostGrid&) = delete;

    static void* operator new(std::size_t bytes) {
        return ::operator new (bytes, std::align_val_t{kAlignment});
    }
    static void operator delete(void* p) { ::operator delete (p, std::align_val_t{kAlignment}); }

   private:
    struct FreeAligned {
        void operator()(double* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
    };
    std::unique_ptr<double[], FreeAligned> storage_;
};

// A grid of 8 x 8 x 4 = 256 cells: 28 KiB of host arrays, which stay in the first- and
// second-level caches, so that a sweep measures the calls and not the memory.
std::unique_ptr<HostGrid> make_cached_grid();

}  // namespace bench
