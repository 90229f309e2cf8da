#include "chainhost/engine/chain_propagator.hpp"

#include <cmath>

#include "chainhost/engine/exact_propagation.hpp"

namespace chainhost {
namespace {

constexpr double kUnit = 0x1p-53;  // unit roundoff

// The narrow series: spreads up to kNarrowSpread, kNarrowTerms terms past the first. Its
// k-th term is below S^k / k! of the first (S the spread), so what is left off is below
// sum_(k > 35) 4^k / k! < 2^-64 of the sum.
constexpr double kNarrowSpread = 4.0;
constexpr int kNarrowTerms = 35;

// a b = product + error exactly (Dekker), for |a b| >= 2^-960 and |a|, |b| <= 2^990.
double product_error(double a, double b, double product) {
    constexpr double kSplit = 0x1p27 + 1;
    const double a_big = a * kSplit, b_big = b * kSplit;
    const double a_high = a_big - (a_big - a), a_low = a - a_high;
    const double b_high = b_big - (b_big - b), b_low = b - b_high;
    return ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
}

constexpr std::array<double, kNarrowTerms + 4> kInverseFactorials = [] {
    std::array<double, kNarrowTerms + 4> inverse{};
    double factorial = 1.0;
    for (std::size_t k = 0; k < inverse.size(); ++k) {
        if (k > 1) factorial *= double(k);
        inverse[k] = 1.0 / factorial;
    }
    return inverse;
}();

constexpr std::size_t packed(int n, int j) { return std::size_t(n * (n + 1) / 2 + j); }

bool is_chain(const RateMatrix& a) {
    for (int n = 0; n < 4; ++n) {
        for (int m = 0; m < 4; ++m) {
            if (m != n && m != n - 1 && a[n][m] != 0.0) return false;
        }
    }
    return true;
}

}  // namespace

std::optional<ChainPropagator> ChainPropagator::make(const RateMatrix& a,
                                                     const PerSpecies& initial) {
    if (!is_chain(a)) return std::nullopt;
    ChainPropagator p;
    p.initial_ = initial;
    for (int n = 0; n < 4; ++n) {
        p.diagonal_[n] = a[n][n];
        p.gain_[n] = n > 0 ? a[n][n - 1] : 0.0;
    }
    for (int n = 1; n < 4; ++n) {
        if (a[n][n] < a[p.lowest_at_][p.lowest_at_]) p.lowest_at_ = n;
    }
    p.lowest_ = a[p.lowest_at_][p.lowest_at_];
    p.highest_ = std::max(std::max(a[0][0], a[1][1]), std::max(a[2][2], a[3][3]));
    // Entry (n, m) of exp(A t) is gain[m+1] ... gain[n] sum_(j = m..n) exp(A(j, j) t) /
    // prod_(i = m..n, i != j) (A(j, j) - A(i, i)): so amount n is sum_j B(n, j) exp(A(j, j) t)
    // with B(n, j) = sum_(m <= j) c_m gain[m+1] ... gain[n] / prod_(i != j) (A(j, j) - A(i, i)).
    // Coincident rates make a coefficient infinite or NaN, which at() sees.
    for (int n = 0; n < 4; ++n) {
        for (int j = 0; j <= n; ++j) {
            double sum = 0, magnitude = 0;
            for (int m = 0; m <= j; ++m) {
                if (p.initial_[m] == 0.0) continue;
                double path = 1.0;
                for (int l = m + 1; l <= n; ++l) path *= p.gain_[l];
                double denominator = 1.0;
                for (int i = m; i <= n; ++i) {
                    if (i != j) denominator *= 1.0 / (p.diagonal_[j] - p.diagonal_[i]);
                }
                const double term = p.initial_[m] * path * denominator;
                sum += term;
                magnitude += std::abs(term);
            }
            p.coefficient_[packed(n, j)] = sum;
            p.magnitude_[packed(n, j)] = magnitude;
        }
    }
    return p;
}

const NodeExps::Node& NodeExps::of(int species, double rate) {
    const std::size_t own = std::size_t(species);
    if (rate_[own] == rate) return node_[own];
    for (std::size_t i = 0; i < rate_.size(); ++i) {
        if (rate_[i] == rate) return node_[i];
    }
    rate_[own] = rate;
    Node& node = node_[own];
    node.x = rate * t_;
    const double e = std::exp(node.x);
    if (std::abs(node.x) >= 0x1p-960 && std::abs(rate) <= 0x1p990 && std::abs(t_) <= 0x1p990) {
        node.e = e * (1.0 + product_error(rate, t_, node.x));
        node.extra_units = 0;
    } else {
        node.e = e;
        node.extra_units = std::abs(node.x);
    }
    return node;
}

PerSpecies ChainPropagator::at(NodeExps& exps) const {
    const double t = exps.t();
    if (t == 0.0) return initial_;
    if ((highest_ - lowest_) * t <= kNarrowSpread) {
        const double base = exps.of(lowest_at_, lowest_).e;
        if (base >= 0x1p-1022) return narrow(t, base);  // not near underflow
    }
    return wide(exps);
}

// exp[x_m..x_n] = exp(x_s) sum_k h_k(d_m..d_n) / (k + n - m)!, with x_s the smallest node of
// all four, d_r = (A(r, r) - A(s, s)) t >= 0 and h_k the complete homogeneous symmetric
// polynomial of degree k; the recurrence h_k(d_m..d_r) = h_k(d_m..d_(r-1)) + d_r h_(k-1)(d_m..d_r)
// gives every n >= m in one pass. Every term is positive (for non-negative gains and amounts,
// every contribution too), so nothing cancels: the roundings of the terms (a few per degree,
// the k-th weighing S^k / k!), of d_r (two each) and of exp (one unit in the last place, plus
// |x_s| units from rounding x_s) leave the amount within some 30 + |x_s| units of roundoff.
PerSpecies ChainPropagator::narrow(double t, double base) const {
    PerSpecies amounts{};
    for (int m = 0; m < 4; ++m) {
        if (initial_[m] == 0.0) continue;
        // The run m..3 moved to the front; past its end the d are 0 and the sums unused.
        double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        d0 = (diagonal_[m] - lowest_) * t;
        if (m + 1 < 4) d1 = (diagonal_[m + 1] - lowest_) * t;
        if (m + 2 < 4) d2 = (diagonal_[m + 2] - lowest_) * t;
        if (m + 3 < 4) d3 = (diagonal_[m + 3] - lowest_) * t;
        double h0 = 1, h1 = 1, h2 = 1, h3 = 1;
        double s0 = kInverseFactorials[0], s1 = kInverseFactorials[1];
        double s2 = kInverseFactorials[2], s3 = kInverseFactorials[3];
        for (std::size_t k = 1; k <= kNarrowTerms; ++k) {
            h0 *= d0;
            h1 = h0 + d1 * h1;
            h2 = h1 + d2 * h2;
            h3 = h2 + d3 * h3;
            s0 += h0 * kInverseFactorials[k];
            s1 += h1 * kInverseFactorials[k + 1];
            s2 += h2 * kInverseFactorials[k + 2];
            s3 += h3 * kInverseFactorials[k + 3];
        }
        const std::array<double, 4> sum{s0, s1, s2, s3};
        double scale = initial_[m] * base;  // c_m (gain[m+1] t) ... (gain[n] t) exp(x_s)
        for (int n = m; n < 4; ++n) {
            if (n > m) scale *= gain_[n] * t;
            amounts[n] += scale * sum[std::size_t(n - m)];
        }
    }
    return amounts;
}

// The Bateman sum, amount by amount, kept when its error bound is within kBatemanAllowance of
// it. The bound: each coefficient is within 15 u of the sum of the absolute values of its terms
// (12 roundings a term: a difference and its reciprocal, three of them, two products of those,
// two of the gains, two more for c_m and the gains; three more to add up to four terms), the
// exps are within 4 + extra units of exp(A(j, j) t) (NodeExps), and the sum of up to four
// products rounds up to four times; so the computed amount is within
//     u sum_j magnitude(n, j) exp(A(j, j) t) (23 + extra_j)
// of the exact one, 26 in place of 23 covering the second-order terms and the bound's own
// roundings; each step whose result is subnormal may be off by up to 2^-1074 more, which
// 2^-1073 a term and 2^-1071 in all cover.
PerSpecies ChainPropagator::wide(NodeExps& exps) const {
    PerSpecies e{};
    std::array<double, 4> weight{};
    for (int j = 0; j < 4; ++j) {
        const NodeExps::Node& node = exps.of(j, diagonal_[j]);
        e[j] = node.e;
        weight[std::size_t(j)] = node.e * (26.0 + node.extra_units) * kUnit + 0x1p-1073;
    }
    PerSpecies amounts{};
    unsigned unsure = 0;
    for (int n = 0; n < 4; ++n) {
        double sum = 0, bound = 0x1p-1071;
        for (int j = 0; j <= n; ++j) {
            sum += coefficient_[packed(n, j)] * e[j];
            bound += magnitude_[packed(n, j)] * weight[std::size_t(j)];
        }
        amounts[n] = sum;
        // Fails for NaN and infinite coefficients (coincident rates) and sums too.
        if (!(bound <= kBatemanAllowance * std::abs(sum)) || !(bound < HUGE_VAL)) {
            unsure |= 1u << n;
        }
    }
    if (unsure == 0) return amounts;
    RateMatrix a{};
    for (int n = 0; n < 4; ++n) {
        a[n][n] = diagonal_[n];
        if (n > 0) a[n][n - 1] = gain_[n];
    }
    for (int n = 0; n < 4; ++n) {
        if (unsure & (1u << n)) amounts[n] = triangular_amount(a, initial_, exps.t(), e, n);
    }
    return amounts;
}

}  // namespace chainhost
