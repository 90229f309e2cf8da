// Cell numbers (from 0, axis 1 fastest, the offset of a cell's first value in cell_values)
// and 1-based (i, j, k), both ways, against a counter that walks the grid in storage order.
#include <gtest/gtest.h>

#include <cstdint>

#include "chain/cell_values.hpp"

namespace {

void expect_same(const chain::CellIndex& got, const chain::CellIndex& want, std::int64_t number) {
    EXPECT_EQ(got.i, want.i) << "cell number " << number;
    EXPECT_EQ(got.j, want.j) << "cell number " << number;
    EXPECT_EQ(got.k, want.k) << "cell number " << number;
}

TEST(CellNumbering, BothWaysOverWholeGrids) {
    for (const chain::GridExtents grid :
         {chain::GridExtents{1, 1, 1}, {4, 3, 2}, {1, 5, 3}, {6, 1, 1}, {2, 7, 1}}) {
        std::int64_t number = 0;
        for (std::int32_t k = 1; k <= grid.n3; ++k) {
            for (std::int32_t j = 1; j <= grid.n2; ++j) {
                for (std::int32_t i = 1; i <= grid.n1; ++i, ++number) {
                    EXPECT_EQ(chain::cell_value_offset({i, j, k}, grid), number);
                    expect_same(chain::cell_at_offset(number, grid), {i, j, k}, number);
                }
            }
        }
        EXPECT_EQ(number, chain::cell_value_block(grid));
    }
}

// 70000 x 70000 x 3 is 1.47e10 cells: numbers past 2^31 and past 2^32.
TEST(CellNumbering, GridsOfMoreThanTwoToThe31Cells) {
    const chain::GridExtents grid{70000, 70000, 3};
    const std::int64_t plane = std::int64_t{70000} * 70000;
    struct Case {
        chain::CellIndex cell;
        std::int64_t number;
    };
    for (const Case& c :
         {Case{{70000, 70000, 3}, 3 * plane - 1}, Case{{1, 1, 2}, plane},
          Case{{23649, 30679, 1}, std::int64_t{1} << 31}, Case{{70000, 70000, 1}, plane - 1}}) {
        EXPECT_EQ(chain::cell_value_offset(c.cell, grid), c.number);
        expect_same(chain::cell_at_offset(c.number, grid), c.cell, c.number);
    }
}

}  // namespace
