#include "chainhost/engine/chain_propagator.hpp"

#include <cmath>

#include "chainhost/engine/exact_propagation.hpp"
#include "chainhost/engine/inverse_factorials.hpp"

namespace chainhost {
namespace {

constexpr double kUnit = 0x1p-53;  // unit roundoff
// exp(-746) is below 2^-1076, a quarter of the smallest subnormal: exp of anything below it
// rounds to 0 (within the 2^-1073 a term the Bateman bound allows for subnormal results).
constexpr double kBelowEveryDouble = -746.0;

// The narrow series: alone for spreads up to kNarrowOnly, for the amounts the Bateman sum
// cannot vouch for up to kNarrowSpread. Its k-th term is below S^k / k! of the first (S the
// spread), so with K terms past the first what is left off is below sum_(k > K) S^k / k!:
// kSeriesTerms[i] is the least K that keeps this under 2^-64 of the sum for every S up to
// i / kSeriesSteps (the tail summed in doubles, all terms positive, against 2^-65 for the
// roundings), so that a spread pays only for the terms it needs.
constexpr double kNarrowOnly = 1.0;
constexpr double kNarrowSpread = 8.0;
constexpr int kSeriesSteps = 16;  // table entries per unit of spread
constexpr int kNarrowTerms = 50;  // enough for kNarrowSpread
constexpr std::size_t kSeriesEntries = std::size_t(kNarrowSpread) * kSeriesSteps + 1;
constexpr std::array<int, kSeriesEntries> kSeriesTerms = [] {
    std::array<int, kSeriesEntries> terms{};
    for (std::size_t i = 0; i < kSeriesEntries; ++i) {
        const double spread = double(i) / kSeriesSteps;
        std::array<double, 160> term{};  // spread^k / k!, what is past 160 negligible
        term[0] = 1.0;
        for (std::size_t k = 1; k < term.size(); ++k) term[k] = term[k - 1] * spread / double(k);
        std::array<double, 161> tail{};  // tail[k]: the sum of term[k..], smallest first
        for (std::size_t k = term.size(); k-- > 0;) tail[k] = tail[k + 1] + term[k];
        int past = 0;
        while (!(tail[std::size_t(past) + 1] < 0x1p-65)) ++past;
        terms[i] = past;
    }
    return terms;
}();
static_assert(kSeriesTerms[kSeriesEntries - 1] <= kNarrowTerms);
int narrow_terms(double spread) {
    // spread <= kNarrowSpread here; scaling by a power of two and rounding up are exact.
    return kSeriesTerms[std::size_t(std::ceil(spread * kSeriesSteps))];
}

// Veltkamp's split: a = high + low exactly, each with at most 26 significant bits, for
// |a| <= 2^990.
void split(double a, double& high, double& low) {
    constexpr double kSplit = 0x1p27 + 1;
    const double big = a * kSplit;
    high = big - (big - a);
    low = a - high;
}

// a b = product + error exactly (Dekker), for |a b| >= 2^-960 and |a|, |b| <= 2^990, with b
// already split.
double product_error(double a, double b_high, double b_low, double product) {
    double a_high = 0, a_low = 0;
    split(a, a_high, a_low);
    return ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
}

static_assert(kInverseFactorials.size() >= kNarrowTerms + 4);

// The weight of an exp in the Bateman sum's bound (ChainPropagator::wide).
double bateman_weight(const NodeExps::Node& node) {
    return node.e * (26.0 + node.extra_units) * kUnit + 0x1p-1073;
}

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
    double highest = a[0][0];
    for (int n = 1; n < 4; ++n) {
        if (a[n][n] < a[p.lowest_][p.lowest_]) p.lowest_ = n;
        highest = std::max(highest, a[n][n]);
    }
    p.rate_spread_ = highest - a[p.lowest_][p.lowest_];
    // Entry (n, m) of exp(A t) is gain[m+1] ... gain[n] sum_(j = m..n) exp(A(j, j) t) /
    // prod_(i = m..n, i != j) (A(j, j) - A(i, i)): so amount n is sum_j B(n, j) exp(A(j, j) t)
    // with B(n, j) = sum_(m <= j) c_m gain[m+1] ... gain[n] / prod_(i != j) (A(j, j) - A(i, i)).
    // Coincident rates make a coefficient infinite or NaN, which at() sees.
    // Each reciprocal once (the same bits as working it out for every coefficient).
    RateMatrix reciprocal{};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            if (i != j) reciprocal[j][i] = 1.0 / (a[j][j] - a[i][i]);
        }
    }
    for (int n = 0; n < 4; ++n) {
        for (int j = 0; j <= n; ++j) {
            double sum = 0, magnitude = 0;
            for (int m = 0; m <= j; ++m) {
                if (initial[m] == 0.0) continue;
                double path = 1.0;
                for (int l = m + 1; l <= n; ++l) path *= a[l][l - 1];
                double denominator = 1.0;
                for (int i = m; i <= n; ++i) {
                    if (i != j) denominator *= reciprocal[j][i];
                }
                const double term = initial[m] * path * denominator;
                sum += term;
                magnitude += std::abs(term);
            }
            p.coefficient_[packed(n, j)] = sum;
            p.magnitude_[packed(n, j)] = magnitude;
        }
    }
    return p;
}

int ChainPropagator::series_terms(double spread) { return narrow_terms(spread); }

NodeExps::NodeExps(double t) : t_(t), t_splits_(std::abs(t) <= 0x1p990) {
    rate_.fill(std::numeric_limits<double>::quiet_NaN());
    if (t_splits_) split(t, t_high_, t_low_);
}

const NodeExps::Node& NodeExps::another(std::size_t own, double rate) {
    for (std::size_t i = 0; i < rate_.size(); ++i) {
        if (rate_[i] == rate) return node_[i];
    }
    rate_[own] = rate;
    Node& node = node_[own];
    node.x = rate * t_;
    if (node.x < kBelowEveryDouble) {  // exp underflows to 0: spares the run-time's error path
        node.e = 0;
        node.extra_units = 0;
        node.weight = bateman_weight(node);
        return node;
    }
    const double e = std::exp(node.x);
    if (std::abs(node.x) >= 0x1p-960 && std::abs(rate) <= 0x1p990 && t_splits_) {
        node.e = e * (1.0 + product_error(rate, t_high_, t_low_, node.x));
        node.extra_units = 0;
    } else {
        node.e = e;
        node.extra_units = std::abs(node.x);
    }
    node.weight = bateman_weight(node);
    return node;
}

PerSpecies ChainPropagator::at(NodeExps& exps, const RateMatrix& a,
                               const PerSpecies& initial) const {
    const double t = exps.t();
    if (t == 0.0) return initial;
    const int lowest = lowest_;
    const double spread = rate_spread_ * t;
    if (spread <= kNarrowOnly) {
        const double base = exps.of(lowest, a[lowest][lowest]).e;
        if (base >= 0x1p-1022) {  // not near underflow
            return narrow(t, base, narrow_terms(spread), a[lowest][lowest], a, initial);
        }
    }
    return wide(exps, a, initial, lowest, spread);
}

// exp[x_m..x_n] = exp(x_s) sum_k h_k(d_m..d_n) / (k + n - m)!, with x_s the smallest node of
// all four, d_r = (A(r, r) - A(s, s)) t >= 0 and h_k the complete homogeneous symmetric
// polynomial of degree k; the recurrence h_k(d_m..d_r) = h_k(d_m..d_(r-1)) + d_r h_(k-1)(d_m..d_r)
// gives every n >= m in one pass. Every term is positive (for non-negative gains and amounts,
// every contribution too), so nothing cancels: term k carries at most 2 k + 8 roundings and
// weighs S^k / k! against the first, so the sum is within (8 + 2 S) u, and with the exp's
// 4 + extra_units units (NodeExps), d_r's two roundings (each moving the sum by under 2 S u)
// and the path product's few, the amount is within about 12 + 4 S units (44 at S = 8).
PerSpecies ChainPropagator::narrow(double t, double base, int terms, double lowest,
                                   const RateMatrix& a, const PerSpecies& initial) const {
    PerSpecies amounts{};
    for (int m = 0; m < 4; ++m) {
        if (initial[m] == 0.0) continue;
        // The run m..3 moved to the front; past its end the d are 0 and the sums unused.
        double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        d0 = (a[m][m] - lowest) * t;
        if (m + 1 < 4) d1 = (a[m + 1][m + 1] - lowest) * t;
        if (m + 2 < 4) d2 = (a[m + 2][m + 2] - lowest) * t;
        if (m + 3 < 4) d3 = (a[m + 3][m + 3] - lowest) * t;
        double h0 = 1, h1 = 1, h2 = 1, h3 = 1;
        double s0 = kInverseFactorials[0], s1 = kInverseFactorials[1];
        double s2 = kInverseFactorials[2], s3 = kInverseFactorials[3];
        for (std::size_t k = 1; k <= std::size_t(terms); ++k) {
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
        double scale = initial[m] * base;  // c_m (gain[m+1] t) ... (gain[n] t) exp(x_s)
        for (int n = m; n < 4; ++n) {
            if (n > m) scale *= a[n][n - 1] * t;
            amounts[n] += scale * sum[std::size_t(n - m)];
        }
    }
    return amounts;
}

// The Bateman sum, amount by amount, kept when its error bound is within kBatemanAllowance of
// it. The bound: each coefficient is within 15 u of the sum of the absolute values of its terms
// (12 roundings a term: a difference and its reciprocal, three of them, two products of those,
// two of the gains, two more for c_m and the gains; three more to add up to four terms), the
// exps are within 4 + extra_units units of exp(A(j, j) t) (NodeExps), and the sum of up to four
// products rounds up to four times; so the computed amount is within
//     u sum_j magnitude(n, j) exp(A(j, j) t) (23 + extra_j)
// of the exact one, 26 in place of 23 covering the second-order terms and the bound's own
// roundings; each step whose result is subnormal may be off by up to 2^-1074 more, which
// 2^-1073 a term and 2^-1071 in all cover.
PerSpecies ChainPropagator::wide(NodeExps& exps, const RateMatrix& a, const PerSpecies& initial,
                                 int lowest, double spread) const {
    PerSpecies e{};
    std::array<double, 4> weight{};
    for (int j = 0; j < 4; ++j) {
        const NodeExps::Node& node = exps.of(j, a[j][j]);
        e[j] = node.e;
        weight[std::size_t(j)] = node.weight;
    }
    const std::array<double, 10>&c = coefficient_, &g = magnitude_;
    const PerSpecies amounts{
        c[0] * e[0],
        c[1] * e[0] + c[2] * e[1],
        c[3] * e[0] + c[4] * e[1] + c[5] * e[2],
        c[6] * e[0] + c[7] * e[1] + c[8] * e[2] + c[9] * e[3],
    };
    const std::array<double, 4>& w = weight;
    const std::array<double, 4> bound{
        g[0] * w[0] + 0x1p-1071,
        g[1] * w[0] + g[2] * w[1] + 0x1p-1071,
        g[3] * w[0] + g[4] * w[1] + g[5] * w[2] + 0x1p-1071,
        g[6] * w[0] + g[7] * w[1] + g[8] * w[2] + g[9] * w[3] + 0x1p-1071,
    };
    unsigned unsure = 0;
    for (int n = 0; n < 4; ++n) {
        // Fails for NaN and infinite coefficients (coincident rates) and sums too.
        const double b = bound[std::size_t(n)];
        if (!(b <= kBatemanAllowance * std::abs(amounts[n])) || !(b < HUGE_VAL)) {
            unsure |= 1u << n;
        }
    }
    if (unsure == 0) return amounts;
    PerSpecies checked = amounts;
    const double t = exps.t();
    if (spread <= kNarrowSpread && e[lowest] >= 0x1p-1022) {
        const PerSpecies series =
            narrow(t, e[lowest], narrow_terms(spread), a[lowest][lowest], a, initial);
        for (int n = 0; n < 4; ++n) {
            if (unsure & (1u << n)) checked[n] = series[n];
        }
        return checked;
    }
    for (int n = 0; n < 4; ++n) {
        if (unsure & (1u << n)) checked[n] = triangular_amount(a, initial, t, e, n);
    }
    return checked;
}

}  // namespace chainhost
