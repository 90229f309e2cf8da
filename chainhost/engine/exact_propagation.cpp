#include "chainhost/engine/exact_propagation.hpp"

#include <Eigen/Core>
#include <array>
#include <cmath>
#include <utility>
#include <unsupported/Eigen/MatrixFunctions>


namespace chainhost {
namespace {

// 1/k! for k up to the longest series below.
constexpr int kMaxSeriesTerms = 40;
constexpr std::array<double, kMaxSeriesTerms + 4> kInverseFactorials = [] {
    std::array<double, kMaxSeriesTerms + 4> inverse{};
    double factorial = 1.0;
    for (std::size_t k = 0; k < inverse.size(); ++k) {
        if (k > 1) factorial *= double(k);
        inverse[k] = 1.0 / factorial;
    }
    return inverse;
}();

// Subsets of the four nodes narrower than this are summed as a series; wider ones are the
// quotient of two narrower ones, which for nodes in order subtracts two positive numbers the
// larger at least 1 - 1/e above the smaller, so each level loses at most a bit or two.
constexpr double kSeriesSpread = 1.0;

// The divided differences of exp over every subset of the nodes x_0..x_3 (the diagonal of
// A t), each computed once, when first asked for: a path of the propagation is a subset, and
// the quotient of a subset needs the subsets without its smallest and without its largest
// node. The same arithmetic as analytic_chain's exp_divided_difference, arranged so that one
// output time of a cell costs at most four exps and fifteen divided differences: the nodes
// are put in order once, and a subset is a mask over that order, its smallest node its lowest
// bit and its largest its highest.
class SubsetDividedDifferences {
   public:
    explicit SubsetDividedDifferences(const std::array<double, 4>& nodes) {
        std::array<int, 4> order{0, 1, 2, 3};
        for (int a = 1; a < 4; ++a) {  // insertion sort, stable: ties keep species order
            for (int b = a; b > 0 && nodes[std::size_t(order[std::size_t(b - 1)])] >
                                         nodes[std::size_t(order[std::size_t(b)])];
                 --b) {
                std::swap(order[std::size_t(b - 1)], order[std::size_t(b)]);
            }
        }
        for (int r = 0; r < 4; ++r) {
            x_[std::size_t(r)] = nodes[std::size_t(order[std::size_t(r)])];
            rank_bit_[std::size_t(order[std::size_t(r)])] = 1u << r;
        }
    }

    // Over the species in `species` (a mask: bit j for species j).
    double of_species(unsigned species) {
        unsigned ranked = 0;
        for (int j = 0; j < 4; ++j) {
            if (species & (1u << j)) ranked |= rank_bit_[std::size_t(j)];
        }
        return of(ranked);
    }

   private:
    static int lowest(unsigned mask) {
        int r = 0;
        while (!(mask & (1u << r))) ++r;
        return r;
    }
    static int highest(unsigned mask) {
        int r = 3;
        while (!(mask & (1u << r))) --r;
        return r;
    }

    double of(unsigned ranked) {
        if (known_ & (1u << ranked)) return value_[ranked];
        const int low = lowest(ranked), high = highest(ranked);
        const double spread = x_[std::size_t(high)] - x_[std::size_t(low)];
        double value;
        if (low == high) {
            value = exp_of(low);
        } else if (spread < kSeriesSpread) {
            value = series(ranked, low, high);
        } else {
            value = (of(ranked & ~(1u << low)) - of(ranked & ~(1u << high))) / spread;
        }
        known_ |= 1u << ranked;
        value_[ranked] = value;
        return value;
    }

    double exp_of(int r) {
        if (!(exp_known_ & (1u << r))) {
            exp_[std::size_t(r)] = std::exp(x_[std::size_t(r)]);
            exp_known_ |= 1u << r;
        }
        return exp_[std::size_t(r)];
    }

    // exp[x_0..x_n] for nodes in order spanning less than kSeriesSpread, about the smallest:
    // exp(x_0) sum_m h_m(d) / (m + n)!, h_m the complete homogeneous symmetric polynomial of
    // degree m in d_r = x_r - x_0 >= 0. Every term is positive and the k-th is below
    // spread^k / k! of the first, so the sum stops as soon as a term no longer counts.
    double series(unsigned ranked, int low, int high) {
        std::array<double, 4> delta{};
        int n = 0;
        for (int r = low + 1; r <= high; ++r) {
            if (ranked & (1u << r)) delta[std::size_t(++n)] = x_[std::size_t(r)] - x_[std::size_t(low)];
        }
        std::array<double, 4> h{1.0, 1.0, 1.0, 1.0};
        double sum = kInverseFactorials[std::size_t(n)];
        for (int m = 1; m <= kMaxSeriesTerms; ++m) {
            // h_m(d_0..d_r) = h_m(d_0..d_(r-1)) + d_r h_(m-1)(d_0..d_r), with d_0 = 0.
            h[0] = 0.0;
            for (int r = 1; r <= n; ++r) {
                h[std::size_t(r)] = h[std::size_t(r - 1)] + delta[std::size_t(r)] * h[std::size_t(r)];
            }
            const double term = h[std::size_t(n)] * kInverseFactorials[std::size_t(m + n)];
            sum += term;
            if (term <= 0x1p-56 * sum) break;
        }
        return exp_of(low) * sum;
    }

    std::array<double, 4> x_, exp_;
    std::array<unsigned, 4> rank_bit_{};
    std::array<double, 16> value_;
    unsigned known_ = 0, exp_known_ = 0;
};

PerSpecies triangular_amounts(const RateMatrix& a, const PerSpecies& initial, double t) {
    std::array<double, 4> nodes{};
    for (int n = 0; n < 4; ++n) nodes[std::size_t(n)] = a[n][n] * t;
    SubsetDividedDifferences divided(nodes);
    PerSpecies amounts{};
    for (int n = 0; n < 4; ++n) {
        double sum = 0.0;
        for (int m = 0; m <= n; ++m) {  // from the farthest ancestor inwards
            if (initial[m] == 0.0) continue;
            // Paths from m to n: each subset of the species strictly between them.
            const int between = n - m - 1;
            const int subsets = between > 0 ? 1 << between : 1;
            for (int chosen = 0; chosen < subsets; ++chosen) {
                unsigned path = 1u << m;
                int at = m;
                double product = 1.0;
                for (int s = m + 1; s <= n; ++s) {
                    if (s != n && !(chosen >> (s - m - 1) & 1)) continue;
                    product *= a[s][at] * t;
                    path |= 1u << s;
                    at = s;
                }
                if (product == 0.0) continue;
                sum += product * divided.of_species(path) * initial[m];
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
