#include "chainhost/engine/exact_propagation.hpp"

#include <Eigen/Core>
#include <array>
#include <cmath>
#include <unsupported/Eigen/MatrixFunctions>

#include "chainhost/engine/inverse_factorials.hpp"

namespace chainhost {
namespace {

// The longest series below.
constexpr int kMaxSeriesTerms = 40;
static_assert(kInverseFactorials.size() >= kMaxSeriesTerms + 4);

// Runs of nodes narrower than this are summed as a series; wider ones are the quotient of two
// narrower ones, which for nodes in order subtracts two positive numbers the
// larger at least 1 - 1/e above the smaller, so each level loses at most a bit or two.
constexpr double kRunSeriesSpread = 1.0;

// exp[x_0..x_n] for nodes in order spanning less than kRunSeriesSpread, about the smallest:
// exp(x_0) sum_m h_m(d) / (m + n)!, h_m the complete homogeneous symmetric polynomial of
// degree m in d_r = x_r - x_0 >= 0. Every term is positive and the k-th is below
// spread^k / k! of the first, so the sum stops as soon as a term no longer counts.
double series_about_smallest(const double* x, double exp_smallest, int n) {
    if (n == 1) {  // two nodes, the commonest run: h_m(0, d) = d^m, the same bits as below
        const double d = x[1] - x[0];
        double power = 1.0, sum = kInverseFactorials[1];
        for (int m = 1; m <= kMaxSeriesTerms; ++m) {
            power = d * power;
            const double term = power * kInverseFactorials[std::size_t(m + 1)];
            sum += term;
            if (term <= 0x1p-56 * sum) break;
        }
        return exp_smallest * sum;
    }
    std::array<double, 4> delta{}, h{1.0, 1.0, 1.0, 1.0};
    for (int r = 1; r <= n; ++r) delta[std::size_t(r)] = x[r] - x[0];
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
    return exp_smallest * sum;
}

// exp[x_0..x_n] over up to four nodes in order, given their exps: a run of consecutive nodes
// narrower than kRunSeriesSpread by the series, a wider one as the quotient of its two sub-runs
// (the arithmetic of analytic_chain's exp_divided_difference), each run computed once and
// only when a wider one needs it.
class SortedRuns {
   public:
    SortedRuns(const std::array<double, 4>& x, const std::array<double, 4>& e) : x_(x), e_(e) {}

    // Over x_i..x_j, 0 <= i <= j <= 3.
    double over(int i, int j) {
        const std::size_t low = std::size_t(i) & 3, high = std::size_t(j) & 3;
        if (low == high) return e_[low];
        const std::size_t at = 4 * low + high;
        if (known_ & (1u << at)) return value_[at];
        const double spread = x_[high] - x_[low];
        const double value = spread < kRunSeriesSpread
                                 ? series_about_smallest(x_.data() + low, e_[low], j - i)
                                 : (over(i + 1, j) - over(i, j - 1)) / spread;
        known_ |= 1u << at;
        value_[at] = value;
        return value;
    }

   private:
    const std::array<double, 4>&x_, &e_;
    std::array<double, 16> value_;
    unsigned known_ = 0;
};

double sorted_divided_difference(const std::array<double, 4>& x, const std::array<double, 4>& e,
                                 int count) {
    return SortedRuns(x, e).over(0, count - 1);
}

// The nodes x_n = A(n, n) t and their exps, each computed once per output time, and the
// divided difference over any set of species. Sorting is what keeps the quotients free of
// cancellation; ties keep species order.
class ChainNodes {
   public:
    ChainNodes(const RateMatrix& a, double t, const PerSpecies& exps) {
        for (int n = 0; n < 4; ++n) {
            x_[std::size_t(n)] = a[n][n] * t;
            e_[std::size_t(n)] = exps[n];
        }
    }

    // Over the species in `species` (bit n for species n).
    double divided_difference(unsigned species) const {
        std::array<double, 4> x, e;
        int count = 0;
        for (int n = 0; n < 4; ++n) {
            if (!(species & (1u << n))) continue;
            int at = count++;
            for (; at > 0 && x[std::size_t(at - 1)] > x_[std::size_t(n)]; --at) {
                x[std::size_t(at)] = x[std::size_t(at - 1)];
                e[std::size_t(at)] = e[std::size_t(at - 1)];
            }
            x[std::size_t(at)] = x_[std::size_t(n)];
            e[std::size_t(at)] = e_[std::size_t(n)];
        }
        return sorted_divided_difference(x, e, count);
    }

   private:
    std::array<double, 4> x_, e_;
};

double one_amount(const RateMatrix& a, const PerSpecies& initial, double t, const ChainNodes& nodes,
                  int n) {
    const bool chain = a[2][0] == 0.0 && a[3][0] == 0.0 && a[3][1] == 0.0;
    double sum = 0.0;
    for (int m = 0; m <= n; ++m) {  // from the farthest ancestor inwards
        if (initial[m] == 0.0) continue;
        if (chain) {
            // One path: m, m + 1, ..., n.
            double product = 1.0;
            for (int l = m + 1; l <= n; ++l) product *= a[l][l - 1] * t;
            if (product == 0.0) continue;
            const unsigned run = ((2u << n) - 1) & ~((1u << m) - 1);
            sum += product * nodes.divided_difference(run) * initial[m];
            continue;
        }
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
            sum += product * nodes.divided_difference(path) * initial[m];
        }
    }
    return sum;
}

PerSpecies triangular_amounts(const RateMatrix& a, const PerSpecies& initial, double t) {
    PerSpecies exps{};
    for (int n = 0; n < 4; ++n) exps[n] = std::exp(a[n][n] * t);
    const ChainNodes nodes(a, t, exps);
    PerSpecies amounts{};
    for (int n = 0; n < 4; ++n) amounts[n] = one_amount(a, initial, t, nodes, n);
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

double triangular_amount(const RateMatrix& a, const PerSpecies& initial, double t,
                         const PerSpecies& exps, int n) {
    return one_amount(a, initial, t, ChainNodes(a, t, exps), n);
}

PerSpecies exact_amounts(const RateMatrix& a, const PerSpecies& initial, double t) {
    if (t == 0.0) return initial;
    return lower_triangular(a) ? triangular_amounts(a, initial, t) : general_amounts(a, initial, t);
}

}  // namespace chainhost
