#include "chainhost/engine/rate_jacobian.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chainhost {

Jacobian rate_jacobian(const CellRates& rates, const PerSpecies& amounts, double time,
                       double atol) {
    // Central differences err by h^2 (curvature) plus eps / h (rounding): h ~ eps^(1/3) balances.
    static const double kRelativeStep = std::cbrt(std::numeric_limits<double>::epsilon());
    double largest = 0;
    for (double value : amounts) largest = std::max(largest, std::abs(value));
    Jacobian jacobian{};
    for (int column = 0; column < 4; ++column) {
        const double scale = std::max({std::abs(amounts[column]), 1e-3 * largest, atol});
        PerSpecies up = amounts, down = amounts;
        up[column] += kRelativeStep * scale;
        down[column] -= kRelativeStep * scale;
        const double width = up[column] - down[column];  // the step as the doubles hold it
        PerSpecies rates_up{}, rates_down{};
        rates(up, rates_up, time);
        rates(down, rates_down, time);
        for (int row = 0; row < 4; ++row) {
            jacobian[row][column] = (rates_up[row] - rates_down[row]) / width;
        }
    }
    return jacobian;
}

}  // namespace chainhost
