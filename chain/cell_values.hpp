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

// Elements between value v and value v + 1 of one cell: one whole three-dimensional block.
inline std::int64_t cell_value_block(const GridExtents& grid) {
    return std::int64_t{grid.n1} * std::int64_t{grid.n2} * std::int64_t{grid.n3};
}

}  // namespace chain
