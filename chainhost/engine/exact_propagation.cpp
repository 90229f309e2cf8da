#include "chainhost/engine/exact_propagation.hpp"

#include <Eigen/Core>
#include <array>
#include <span>
#include <unsupported/Eigen/MatrixFunctions>

#include "chainhost/engine/analytic_chain.hpp"

namespace chainhost {
namespace {

PerSpecies triangular_amounts(const RateMatrix& a, const PerSpecies& initial, double t) {
    std::array<double, 4> nodes{};
    for (int n = 0; n < 4; ++n) nodes[std::size_t(n)] = a[n][n] * t;
    PerSpecies amounts{};
    for (int n = 0; n < 4; ++n) {
        double sum = 0.0;
        for (int m = 0; m <= n; ++m) {  // from the farthest ancestor inwards
            if (initial[m] == 0.0) continue;
            // Paths from m to n: each subset of the species strictly between them.
            const int between = n - m - 1;
            const int subsets = between > 0 ? 1 << between : 1;
            for (int subset = 0; subset < subsets; ++subset) {
                std::array<double, 4> path_nodes{};
                int count = 0, at = m;
                double product = 1.0;
                path_nodes[std::size_t(count++)] = nodes[std::size_t(m)];
                for (int s = m + 1; s <= n; ++s) {
                    const bool on_path = s == n || (m < n && (subset >> (s - m - 1) & 1));
                    if (!on_path) continue;
                    product *= a[s][at] * t;
                    path_nodes[std::size_t(count++)] = nodes[std::size_t(s)];
                    at = s;
                }
                if (product == 0.0) continue;
                sum += product *
                       exp_divided_difference(std::span<const double>(path_nodes.data(),
                                                                      std::size_t(count))) *
                       initial[m];
            }
        }
        amounts[n] = sum;
    }
    return amounts;
}

PerSpecies general_amounts(const RateMatrix& a, const PerSpecies& initial, double t) {
    Eigen::Matrix4d at;
    Eigen::Vector4d c;
    for (int n = 0; n < 4; ++n) {
        c(n) = initial[n];
        for (int m = 0; m < 4; ++m) at(n, m) = a[n][m] * t;
    }
    const Eigen::Matrix4d e = at.exp();
    const Eigen::Vector4d result = e * c;
    return {result(0), result(1), result(2), result(3)};
}

}  // namespace

bool lower_triangular(const RateMatrix& a) {
    for (int n = 0; n < 4; ++n) {
        for (int m = n + 1; m < 4; ++m) {
            if (a[n][m] != 0.0) return false;
        }
    }
    return true;
}

PerSpecies exact_amounts(const RateMatrix& a, const PerSpecies& initial, double t) {
    if (t == 0.0) return initial;
    return lower_triangular(a) ? triangular_amounts(a, initial, t)
                               : general_amounts(a, initial, t);
}

}  // namespace chainhost
