#pragma once

#include <cstddef>
#include <cstdint>

namespace chain {

// Extents of the host grid's three axes, in axis order (the host passes them reversed).
struct GridExtents {
    std::int32_t n1, n2, n3;
};

// 1-based cell indices, in axis order.
struct CellIndex {
    std::int32_t i, j, k;
};

// Element offset of (i, j, k, 1) in cell_values, axis 1 fastest, counted from 0.
// Computed in 64 bits: a grid may hold more than 2^31 cells.
inline std::int64_t cell_value_offset(const CellIndex& cell, const GridExtents& grid) {
    return (std::int64_t{cell.i} - 1) +
           std::int64_t{grid.n1} *
               ((std::int64_t{cell.j} - 1) + std::int64_t{grid.n2} * (std::int64_t{cell.k} - 1));
}

// The cell whose value 1 is at element `offset` of cell_values (0 <= offset < n1 n2 n3): the
// inverse of cell_value_offset. A host that numbers its cells from 0, axis 1 fastest, numbers
// each by this offset.
inline CellIndex cell_at_offset(std::int64_t offset, const GridExtents& grid) {
    const std::int64_t i = offset % grid.n1;
    const std::int64_t rest = offset / grid.n1;
    return {std::int32_t(i + 1), std::int32_t(rest % grid.n2 + 1),
            std::int32_t(rest / grid.n2 + 1)};
}

// Elements between value v and value v + 1 of one cell: one whole three-dimensional block.
inline std::int64_t cell_value_block(const GridExtents& grid) {
    return std::int64_t{grid.n1} * std::int64_t{grid.n2} * std::int64_t{grid.n3};
}

// Where a call finds its cell's k3 = (i, j, k, 1) and k4 = (i, j, k, 2) in cell_values.
struct CellValuePair {
    const double* k3;
    const double* k4;
};

// The addresses of cell_value_offset and one block later, worked out in wrapping unsigned
// integers as wide as an address. On a 64-bit target that is the same 64-bit arithmetic; on a
// 32-bit one, 32-bit products give every address a 64-bit offset would (the pointer wraps the
// same way), where each 64-bit product would take three multiplications.
inline CellValuePair cell_value_pair(const double* cell_values, const CellIndex& cell,
                                     const GridExtents& grid) {
    using Word = std::uintptr_t;
    const auto word = [](std::int32_t value) { return static_cast<Word>(std::intptr_t{value}); };
    const Word n1 = word(grid.n1), n2 = word(grid.n2), n3 = word(grid.n3);
    // Worked out in this order, k4 from k3, GCC needs no register it would have to save and
    // restore: two instructions fewer a call.
    const Word block = n1 * n2 * n3;
    const Word offset = (word(cell.i) - 1) + n1 * ((word(cell.j) - 1) + n2 * (word(cell.k) - 1));
    // Unsigned to signed is modular (C++20), so an offset past half the address space still
    // lands where the 64-bit offset does.
    const double* k3 = cell_values + static_cast<std::intptr_t>(offset);
    return {k3, k3 + static_cast<std::intptr_t>(block)};
}

}  // namespace chain
