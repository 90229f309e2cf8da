#include "bench/host_grid.hpp"

namespace bench {

HostGrid::HostGrid(std::int32_t extent_1, std::int32_t extent_2, std::int32_t extent_3)
    : n1(extent_1), n2(extent_2), n3(extent_3) {
    const std::size_t cells = static_cast<std::size_t>(this->cells());
    const std::size_t doubles = cells * kSpecies * 3 + cells * 2;
    storage_.reset(new (std::align_val_t{kAlignment}) double[doubles]);
    amounts = storage_.get();
    divisors = amounts + cells * kSpecies;
    rates = divisors + cells * kSpecies;
    cell_values = rates + cells * kSpecies;

    host_constants = {0.005, 0.003, 0.8, 0.75, 0.65};
    // Ordinary magnitudes that vary from cell to cell: no zeros, subnormals or non-finite
    // values, whose slower arithmetic would measure the processor instead of the call.
    for (std::size_t cell = 0; cell < cells; ++cell) {
        for (int s = 0; s < kSpecies; ++s) {
            amounts[cell * kSpecies + s] = 100.0 / (1 + s) + static_cast<double>(cell % 13);
            divisors[cell * kSpecies + s] = 0.9 + 0.1 * s + 0.01 * static_cast<double>(cell % 7);
            rates[cell * kSpecies + s] = 0.0;
        }
        cell_values[cell] = 0.002 + 1e-5 * static_cast<double>(cell % 17);
        cell_values[cells + cell] = 0.001 + 1e-5 * static_cast<double>(cell % 11);
    }
}

std::unique_ptr<HostGrid> make_cached_grid() { return std::make_unique<HostGrid>(8, 8, 4); }

}  // namespace bench
