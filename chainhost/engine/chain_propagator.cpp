#include "chainhost/engine/chain_propagator.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "chainhost/engine/close_pair_sum.hpp"
#include "chainhost/engine/exact_propagation.hpp"
#include "chainhost/engine/inverse_factorials.hpp"
#include "chainhost/engine/portable_exp.hpp"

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
        // spread^k / k!, what is past 160 terms negligible
        terms[i] = series_terms_needed<160>(double(i) / kSeriesSteps, 0, 0x1p-65, 0);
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

static_assert(kInverseFactorials.size() >= kNarrowTerms + 4);

// The weight of an exp in the Bateman sum's bound (ChainPropagator::at).
double bateman_weight(double e, double extra_units) {
    return e * (25.5 + extra_units) * kUnit + 0x1p-1073;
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

BlockExps::BlockExps(const double* times, std::size_t count) : count_(count) {
    rate_.fill(std::numeric_limits<double>::quiet_NaN());
    for (std::size_t k = 0; k < count; ++k) {
        t_[k] = times[k];
        t_high_[k] = t_low_[k] = 0;
        if (std::abs(times[k]) <= 0x1p990) split(times[k], t_high_[k], t_low_[k]);
    }
    if (count % 2 != 0) t_[count] = t_high_[count] = t_low_[count] = 0;
}

std::array<const BlockExps::Nodes*, 4> BlockExps::of(const RateMatrix& a) {
    // The commonest: each rate in its species' own slot, where the cell before left it.
    std::array<std::size_t, 4> slot{0, 1, 2, 3};
    unsigned missing = 0;
    for (std::size_t j = 0; j < 4; ++j) {
        if (!(rate_[j] == a[j][j])) missing |= 1u << j;
    }
    if (missing != 0) place(a, missing, slot);
    return {&node_[slot[0]], &node_[slot[1]], &node_[slot[2]], &node_[slot[3]]};
}

// The rates not in their own slot: found in another, or worked out into a slot no other rate
// of this cell uses (its own species' first, where the next cell will look first).
void BlockExps::place(const RateMatrix& a, unsigned missing, std::array<std::size_t, 4>& slot) {
    unsigned used = ~missing & 15u;
    for (std::size_t j = 0; j < 4; ++j) {
        if (!(missing >> j & 1u)) continue;
        for (std::size_t i = 0; i < 4; ++i) {
            if (rate_[i] == a[j][j]) {
                slot[j] = i;
                used |= 1u << i;
                missing &= ~(1u << j);
                break;
            }
        }
    }
    for (std::size_t j = 0; j < 4; ++j) {
        if (!(missing >> j & 1u)) continue;
        std::size_t free = j;
        if (used >> free & 1u) {
            free = 0;
            while (used >> free & 1u) ++free;
        }
        work_out(free, a[j][j]);
        used |= 1u << free;
        slot[j] = free;
        // A later species with the same rate shares it.
        for (std::size_t l = j + 1; l < 4; ++l) {
            if ((missing >> l & 1u) && a[l][l] == a[j][j]) {
                slot[l] = free;
                missing &= ~(1u << l);
            }
        }
    }
}

// x = rate t rounded, its exp, and r = rate t - x exactly (Dekker) where the product splits
// (|rate|, |t| <= 2^990, |x| >= 2^-960; below -746 the exp is 0 whatever r is): every
// condition and both arms of each selection are worked out, in the same order in the scalar
// form and in the SSE2 one, which does two times at once (the same bits; the times past count_
// are 0 and their results unused).
void BlockExps::work_out(std::size_t slot, double rate) {
    rate_[slot] = rate;
    Nodes& node = node_[slot];
    const bool rate_splits = std::abs(rate) <= 0x1p990;
    double rate_high = 0, rate_low = 0;
    if (rate_splits) split(rate, rate_high, rate_low);
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
    if (count_ >= kPairsFrom) {
        work_out_pairs(node, rate, rate_splits, rate_high, rate_low);
        return;
    }
#endif
    for (std::size_t k = 0; k < count_; ++k) {
        const double t = t_[k];
        const double x = rate * t;
        const double e = portable_exp(x);
        const double magnitude = std::abs(x);
        const bool exact = rate_splits & (std::abs(t) <= 0x1p990) & (magnitude >= 0x1p-960);
        const double error =
            ((rate_high * t_high_[k] - x) + rate_high * t_low_[k] + rate_low * t_high_[k]) +
            rate_low * t_low_[k];
        const double corrected = e * (1.0 + error);
        const double exp = exact ? corrected : e;
        const double extra = exact | (x < kBelowEveryDouble) ? 0.0 : magnitude;
        node.e[k] = exp;
        node.weight[k] = bateman_weight(exp, extra);
    }
}

#ifdef CHAINHOST_PORTABLE_EXP_SSE2
void BlockExps::work_out_pairs(Nodes& node, double rate, bool rate_splits, double rate_high,
                               double rate_low) const {
    static_assert(kMaxTimes % 2 == 0);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d rate2 = _mm_set1_pd(rate), high2 = _mm_set1_pd(rate_high),
                  low2 = _mm_set1_pd(rate_low);
    const __m128d rate_mask = _mm_castsi128_pd(_mm_set1_epi32(rate_splits ? -1 : 0));
    for (std::size_t k = 0; k < count_; k += 2) {
        const __m128d t = _mm_loadu_pd(&t_[k]);
        const __m128d t_high = _mm_loadu_pd(&t_high_[k]), t_low = _mm_loadu_pd(&t_low_[k]);
        const __m128d x = _mm_mul_pd(rate2, t);
        const __m128d e = portable_exp2(x);
        const __m128d magnitude = _mm_andnot_pd(sign, x);
        const __m128d exact = _mm_and_pd(
            _mm_and_pd(rate_mask, _mm_cmple_pd(_mm_andnot_pd(sign, t), _mm_set1_pd(0x1p990))),
            _mm_cmpge_pd(magnitude, _mm_set1_pd(0x1p-960)));
        const __m128d error = _mm_add_pd(
            _mm_add_pd(
                _mm_add_pd(_mm_sub_pd(_mm_mul_pd(high2, t_high), x), _mm_mul_pd(high2, t_low)),
                _mm_mul_pd(low2, t_high)),
            _mm_mul_pd(low2, t_low));
        const __m128d corrected = _mm_mul_pd(e, _mm_add_pd(_mm_set1_pd(1.0), error));
        const __m128d exp = _mm_or_pd(_mm_and_pd(exact, corrected), _mm_andnot_pd(exact, e));
        const __m128d below = _mm_cmplt_pd(x, _mm_set1_pd(kBelowEveryDouble));
        const __m128d extra = _mm_andnot_pd(_mm_or_pd(exact, below), magnitude);
        const __m128d weight = _mm_add_pd(
            _mm_mul_pd(_mm_mul_pd(exp, _mm_add_pd(_mm_set1_pd(25.5), extra)), _mm_set1_pd(kUnit)),
            _mm_set1_pd(0x1p-1073));
        _mm_storeu_pd(&node.e[k], exp);
        _mm_storeu_pd(&node.weight[k], weight);
    }
}
#endif

#ifdef CHAINHOST_PORTABLE_EXP_SSE2
// The Bateman sums and their bounds of ChainPropagator::at two times at once, the same
// operations in the same order as its scalar form.
void ChainPropagator::bateman_pairs(const std::array<const BlockExps::Nodes*, 4>& nodes,
                                    std::size_t count, PerSpecies* amounts, std::size_t stride,
                                    std::array<unsigned, BlockExps::kMaxTimes>& unsure) const {
    const std::array<double, 10>&c = coefficient_, &g = magnitude_;
    const BlockExps::Nodes &n0 = *nodes[0], &n1 = *nodes[1], &n2 = *nodes[2], &n3 = *nodes[3];
    const auto splat = [](double v) { return _mm_set1_pd(v); };
    const __m128d sign = _mm_set1_pd(-0.0), tiny = _mm_set1_pd(0x1p-1071);
    const __m128d allowance = _mm_set1_pd(kBatemanAllowance);
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    const __m128d c0 = splat(c[0]), c1 = splat(c[1]), c2 = splat(c[2]), c3 = splat(c[3]),
                  c4 = splat(c[4]), c5 = splat(c[5]), c6 = splat(c[6]), c7 = splat(c[7]),
                  c8 = splat(c[8]), c9 = splat(c[9]);
    const __m128d g0 = splat(g[0]), g1 = splat(g[1]), g2 = splat(g[2]), g3 = splat(g[3]),
                  g4 = splat(g[4]), g5 = splat(g[5]), g6 = splat(g[6]), g7 = splat(g[7]),
                  g8 = splat(g[8]), g9 = splat(g[9]);
    // 1 where the bound fails (so for NaN and infinite sums and coefficients), per lane: where
    // b <= allowance |s| and b < infinity in the scalar form, b <= min(largest, allowance |s|)
    // here (minpd gives its second operand, the NaN, where one is NaN), the same verdicts.
    const auto fails = [&](__m128d b, __m128d s) {
        const __m128d ok =
            _mm_cmple_pd(b, _mm_min_pd(largest, _mm_mul_pd(allowance, _mm_andnot_pd(sign, s))));
        return unsigned(~_mm_movemask_pd(ok)) & 3u;
    };
    const auto mul = [](__m128d l, __m128d r) { return _mm_mul_pd(l, r); };
    const auto add = [](__m128d l, __m128d r) { return _mm_add_pd(l, r); };
    for (std::size_t k = 0; k < count; k += 2) {
        const __m128d e0 = _mm_loadu_pd(&n0.e[k]), e1 = _mm_loadu_pd(&n1.e[k]),
                      e2 = _mm_loadu_pd(&n2.e[k]), e3 = _mm_loadu_pd(&n3.e[k]);
        const __m128d w0 = _mm_loadu_pd(&n0.weight[k]), w1 = _mm_loadu_pd(&n1.weight[k]),
                      w2 = _mm_loadu_pd(&n2.weight[k]), w3 = _mm_loadu_pd(&n3.weight[k]);
        const __m128d s0 = mul(c0, e0);
        const __m128d s1 = add(mul(c1, e0), mul(c2, e1));
        const __m128d s2 = add(add(mul(c3, e0), mul(c4, e1)), mul(c5, e2));
        const __m128d s3 = add(add(add(mul(c6, e0), mul(c7, e1)), mul(c8, e2)), mul(c9, e3));
        const __m128d b0 = add(mul(g0, w0), tiny);
        const __m128d b1 = add(add(mul(g1, w0), mul(g2, w1)), tiny);
        const __m128d b2 = add(add(add(mul(g3, w0), mul(g4, w1)), mul(g5, w2)), tiny);
        const __m128d b3 =
            add(add(add(add(mul(g6, w0), mul(g7, w1)), mul(g8, w2)), mul(g9, w3)), tiny);
        // Into the rows of times k and k + 1 (there is no row past the block's last time).
        double* row = amounts[k * stride].data();
        _mm_storeu_pd(row, _mm_unpacklo_pd(s0, s1));
        _mm_storeu_pd(row + 2, _mm_unpacklo_pd(s2, s3));
        if (k + 1 < count) {
            double* next = amounts[(k + 1) * stride].data();
            _mm_storeu_pd(next, _mm_unpackhi_pd(s0, s1));
            _mm_storeu_pd(next + 2, _mm_unpackhi_pd(s2, s3));
        }
        const unsigned f0 = fails(b0, s0), f1 = fails(b1, s1), f2 = fails(b2, s2),
                       f3 = fails(b3, s3);
        unsure[k] = (f0 & 1u) | (f1 & 1u) << 1 | (f2 & 1u) << 2 | (f3 & 1u) << 3;
        unsure[k + 1] = f0 >> 1 | (f1 >> 1) << 1 | (f2 >> 1) << 2 | (f3 >> 1) << 3;
    }
}
#endif

// The Bateman sum, amount by amount and time by time, kept when its error bound is within
// kBatemanAllowance of it. The bound: each coefficient is within 15 u of the sum of the absolute
// values of its terms (12 roundings a term: a difference and its reciprocal, three of them, two
// products of those, two of the gains, two more for c_m and the gains; three more to add up to four
// terms), the exps are within 3.5 + extra_units units of exp(A(j, j) t) (BlockExps), and the sum of
// up to four products rounds up to four times; so the computed amount is within
//     u sum_j magnitude(n, j) exp(A(j, j) t) (22.5 + extra_j)
// of the exact one, 25.5 in place of 22.5 covering the second-order terms and the bound's own
// roundings; each step whose result is subnormal may be off by up to 2^-1074 more, which
// 2^-1073 a term and 2^-1071 in all cover.
void ChainPropagator::at(BlockExps& exps, const RateMatrix& a, const PerSpecies& initial,
                         PerSpecies* amounts, std::size_t stride) const {
    const std::array<const BlockExps::Nodes*, 4> nodes = exps.of(a);
    const std::size_t count = exps.count();
    // The Bateman sums and their bounds at every time of the block, one loop; then the times
    // that take another path.
    const std::array<double, 10>&c = coefficient_, &g = magnitude_;
    const BlockExps::Nodes &n0 = *nodes[0], &n1 = *nodes[1], &n2 = *nodes[2], &n3 = *nodes[3];
    // The sums go into the amounts; which of them the bound rejects, time by time.
    std::array<unsigned, BlockExps::kMaxTimes> unsure;
    std::size_t paired = 0;
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
    if (count >= BlockExps::kPairsFrom) {
        bateman_pairs(nodes, count, amounts, stride, unsure);
        paired = count;
    }
#endif
    for (std::size_t k = paired; k < count; ++k) {
        const double e0 = n0.e[k], e1 = n1.e[k], e2 = n2.e[k], e3 = n3.e[k];
        const double w0 = n0.weight[k], w1 = n1.weight[k], w2 = n2.weight[k], w3 = n3.weight[k];
        const double s0 = c[0] * e0;
        const double s1 = c[1] * e0 + c[2] * e1;
        const double s2 = c[3] * e0 + c[4] * e1 + c[5] * e2;
        const double s3 = c[6] * e0 + c[7] * e1 + c[8] * e2 + c[9] * e3;
        const double b0 = g[0] * w0 + 0x1p-1071;
        const double b1 = g[1] * w0 + g[2] * w1 + 0x1p-1071;
        const double b2 = g[3] * w0 + g[4] * w1 + g[5] * w2 + 0x1p-1071;
        const double b3 = g[6] * w0 + g[7] * w1 + g[8] * w2 + g[9] * w3 + 0x1p-1071;
        // Fails for NaN and infinite coefficients (coincident rates) and sums too.
        const auto fails = [](double b, double s) {
            return unsigned(!(b <= kBatemanAllowance * std::abs(s))) | unsigned(!(b < HUGE_VAL));
        };
        amounts[k * stride] = {s0, s1, s2, s3};
        unsure[k] = fails(b0, s0) | fails(b1, s1) << 1 | fails(b2, s2) << 2 | fails(b3, s3) << 3;
    }
    // The times that take the narrow series: alone (every amount) while the spread is at most
    // kNarrowOnly, behind the Bateman sum (the amounts it cannot vouch for) up to
    // kNarrowSpread, and not near underflow; past that the sum with the closest pair merged,
    // then the divided differences.
    const BlockExps::Nodes& base = *nodes[std::size_t(lowest_)];
    std::array<std::uint8_t, BlockExps::kMaxTimes> series_at;
    std::size_t series = 0;
    bool merged = false;  // merge_close_pair has run for this block
    for (std::size_t k = 0; k < count; ++k) {
        PerSpecies& out = amounts[k * stride];
        const double t = exps.t(k);
        if (t == 0.0) {
            out = initial;
            continue;
        }
        const double spread = rate_spread_ * t;
        const bool series_fits = base.e[k] >= 0x1p-1022;
        if (spread <= kNarrowOnly && series_fits) {
            unsure[k] = 15;
            series_at[series++] = std::uint8_t(k);
            continue;
        }
        if (unsure[k] == 0) continue;
        if (spread <= kNarrowSpread && series_fits) {
            series_at[series++] = std::uint8_t(k);
            continue;
        }
        if (!merged) {
            merged = true;
            merge_close_pair(exps, nodes, k, a, initial, amounts, stride, unsure);
        }
        if (unsure[k] != 0) {
            out = fall_back(t, unsure[k], out, {n0.e[k], n1.e[k], n2.e[k], n3.e[k]}, a, initial);
        }
    }
    if (series != 0)
        narrow_at(exps, base, series_at.data(), series, a, initial, unsure, amounts, stride);
}

// Past the series (where fall_back would take the divided differences), the amounts the
// Bateman sum cannot vouch for try the sum with the closest pair merged first: from the first
// time of the block that needs it, for it and every later time in one pass (which leaves each
// time's bits its own); the divided differences take what its bound rejects.
void ChainPropagator::merge_close_pair(const BlockExps& exps,
                                       const std::array<const BlockExps::Nodes*, 4>& nodes,
                                       std::size_t from, const RateMatrix& a,
                                       const PerSpecies& initial, PerSpecies* amounts,
                                       std::size_t stride,
                                       std::array<unsigned, BlockExps::kMaxTimes>& unsure) const {
    const std::size_t count = exps.count();
    const BlockExps::Nodes& base = *nodes[std::size_t(lowest_)];
    std::array<unsigned, BlockExps::kMaxTimes> past;
    for (std::size_t k = from; k < count; ++k) {
        const double t = exps.t(k);
        const bool wide =
            t != 0.0 && !(rate_spread_ * t <= kNarrowSpread && base.e[k] >= 0x1p-1022);
        past[k] = wide ? unsure[k] : 0u;
    }
    ClosePairSum(a, initial, *this)
        .keep(exps.times() + from,
              {nodes[0]->e.data() + from, nodes[1]->e.data() + from, nodes[2]->e.data() + from,
               nodes[3]->e.data() + from},
              count - from, past.data() + from, amounts + from * stride, stride, kBatemanAllowance);
    for (std::size_t k = from; k < count; ++k) unsure[k] &= ~past[k];
}

// exp[x_m..x_n] = exp(x_s) sum_k h_k(d_m..d_n) / (k + n - m)!, with x_s the smallest node of
// all four, d_r = (A(r, r) - A(s, s)) t >= 0 and h_k the complete homogeneous symmetric
// polynomial of degree k; the recurrence h_k(d_m..d_r) = h_k(d_m..d_(r-1)) + d_r h_(k-1)(d_m..d_r)
// gives every n >= m in one pass. Every term is positive (for non-negative gains and amounts,
// every contribution too), so nothing cancels: term k carries at most 2 k + 8 roundings and
// weighs S^k / k! against the first, so the sum is within (8 + 2 S) u, and with the exp's
// 3.5 + extra_units units (BlockExps), d_r's two roundings (each moving the sum by under 2 S u)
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

#ifdef CHAINHOST_PORTABLE_EXP_SSE2
namespace {

// Terms 1..most of the narrow series of P pairs of times (ChainPropagator::narrow's loop), the
// sums from index From on: those below are not wanted. Past the fewest terms of the group
// (least), a time that needs no more adds +0, which leaves its positive sums as they are.
template <std::size_t P, std::size_t From>
void add_terms(const __m128d (&d)[P][4], __m128d (&h)[P][4], __m128d (&s)[P][4],
               const __m128d (&lane_terms)[P], int least, int most) {
    const auto mul = [](__m128d l, __m128d r) { return _mm_mul_pd(l, r); };
    const auto add = [](__m128d l, __m128d r) { return _mm_add_pd(l, r); };
    const auto add_term = [&](std::size_t k, auto masked) {
        __m128d f[4];
        for (std::size_t r = From; r < 4; ++r) f[r] = _mm_set1_pd(kInverseFactorials[k + r]);
        for (std::size_t p = 0; p < P; ++p) {
            const __m128d active = _mm_cmple_pd(_mm_set1_pd(double(k)), lane_terms[p]);
            const auto kept = [&active](__m128d v) {
                if constexpr (decltype(masked)::value) return _mm_and_pd(active, v);
                return v;
            };
            __m128d* hp = h[p];
            const __m128d* dp = d[p];
            hp[0] = mul(hp[0], dp[0]);
            hp[1] = add(hp[0], mul(dp[1], hp[1]));
            hp[2] = add(hp[1], mul(dp[2], hp[2]));
            hp[3] = add(hp[2], mul(dp[3], hp[3]));
            for (std::size_t r = From; r < 4; ++r) s[p][r] = add(s[p][r], kept(mul(hp[r], f[r])));
        }
    };
    std::size_t k = 1;
    for (; k <= std::size_t(least); ++k) add_term(k, std::false_type{});
    for (; k <= std::size_t(most); ++k) add_term(k, std::true_type{});
}

// ChainPropagator::narrow at 2 P times of one cell at once, in P pairs of SSE2 lanes side by
// side (the series is a chain of dependent multiply-adds: independent chains interleaved cost
// little more than one), each lane the same operations in the same order as narrow, so the
// same bits, for the amounts in `wanted` (a bit a species; the others are left unfinished).
template <std::size_t P>
void narrow_lanes(const double* t, const double* base, const int* terms, unsigned wanted,
                  double lowest, const RateMatrix& a, const PerSpecies& initial,
                  PerSpecies* result) {
    const auto mul = [](__m128d l, __m128d r) { return _mm_mul_pd(l, r); };
    const auto add = [](__m128d l, __m128d r) { return _mm_add_pd(l, r); };
    const auto splat = [](double v) { return _mm_set1_pd(v); };
    // Plain arrays: std::array would drop the vector type's alignment attribute.
    __m128d time[P], lane_terms[P], amounts[P][4];
    int most = 0, least = terms[0];
    for (std::size_t p = 0; p < P; ++p) {
        time[p] = _mm_loadu_pd(t + 2 * p);
        lane_terms[p] = _mm_set_pd(double(terms[2 * p + 1]), double(terms[2 * p]));
        most = std::max({most, terms[2 * p], terms[2 * p + 1]});
        least = std::min({least, terms[2 * p], terms[2 * p + 1]});
        for (__m128d& v : amounts[p]) v = _mm_setzero_pd();
    }
    for (int m = 0; m < 4; ++m) {
        // Amount m's share goes to the amounts m..3 alone.
        const unsigned run = wanted >> m;
        if (initial[m] == 0.0 || run == 0) continue;
        std::array<double, 4> gap{};  // past the run m..3, d is 0 and its sums unused
        for (int r = m; r < 4; ++r) gap[std::size_t(r - m)] = a[r][r] - lowest;
        __m128d d[P][4], h[P][4], s[P][4];
        for (std::size_t p = 0; p < P; ++p) {
            for (std::size_t r = 0; r < 4; ++r) {
                d[p][r] = int(r) < 4 - m ? mul(splat(gap[r]), time[p]) : _mm_setzero_pd();
                h[p][r] = splat(1.0);
                s[p][r] = splat(kInverseFactorials[r]);
            }
        }
        switch (std::countr_zero(run)) {
            case 0:
                add_terms<P, 0>(d, h, s, lane_terms, least, most);
                break;
            case 1:
                add_terms<P, 1>(d, h, s, lane_terms, least, most);
                break;
            case 2:
                add_terms<P, 2>(d, h, s, lane_terms, least, most);
                break;
            default:
                add_terms<P, 3>(d, h, s, lane_terms, least, most);
                break;
        }
        for (std::size_t p = 0; p < P; ++p) {
            __m128d scale = mul(splat(initial[m]), _mm_loadu_pd(base + 2 * p));
            for (int n = m; n < 4; ++n) {
                if (n > m) scale = mul(scale, mul(splat(a[n][n - 1]), time[p]));
                amounts[p][n] = add(amounts[p][n], mul(scale, s[p][n - m]));
            }
        }
    }
    for (std::size_t p = 0; p < P; ++p) {
        const __m128d* v = amounts[p];
        _mm_storeu_pd(result[2 * p].data(), _mm_unpacklo_pd(v[0], v[1]));
        _mm_storeu_pd(result[2 * p].data() + 2, _mm_unpacklo_pd(v[2], v[3]));
        _mm_storeu_pd(result[2 * p + 1].data(), _mm_unpackhi_pd(v[0], v[1]));
        _mm_storeu_pd(result[2 * p + 1].data() + 2, _mm_unpackhi_pd(v[2], v[3]));
    }
}

}  // namespace
#endif

void ChainPropagator::narrow_at(const BlockExps& exps, const BlockExps::Nodes& base,
                                const std::uint8_t* at, std::size_t count, const RateMatrix& a,
                                const PerSpecies& initial,
                                const std::array<unsigned, BlockExps::kMaxTimes>& unsure,
                                PerSpecies* out, std::size_t stride) const {
    const double lowest = a[lowest_][lowest_];
    std::array<double, 4> t, e;
    std::array<int, 4> terms;
    std::array<PerSpecies, 4> series;
    // The next `group` times of the list, then their amounts where unsure says.
    unsigned wanted = 0;  // the amounts any time of the group takes from the series
    const auto gather = [&](std::size_t first, std::size_t group) {
        wanted = 0;
        for (std::size_t j = 0; j < group; ++j) {
            wanted |= unsure[at[first + j]];
            const std::size_t k = at[first + j];
            t[j] = exps.t(k);
            e[j] = base.e[k];
            terms[j] = narrow_terms(rate_spread_ * t[j]);
        }
    };
    const auto place = [&](std::size_t first, std::size_t group) {
        for (std::size_t j = 0; j < group; ++j) {
            const std::size_t k = at[first + j];
            PerSpecies& amounts = out[k * stride];
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
            // A half of the amounts (species 1 and 2, 3 and 4) in one 16-byte store, as the
            // Bateman pass stored it, so that the 16-byte reads of the grid's sums that follow
            // are forwarded from the store rather than wait for it to reach the cache.
            for (std::size_t half = 0; half < 4; half += 2) {
                const unsigned taken = unsure[k] >> half & 3u;
                if (taken == 0) continue;
                const __m128d kept = _mm_loadu_pd(&amounts[half]);
                const __m128d from_series = _mm_loadu_pd(&series[j][half]);
                _mm_storeu_pd(&amounts[half], taken == 3   ? from_series
                                              : taken == 1 ? _mm_move_sd(kept, from_series)
                                                           : _mm_move_sd(from_series, kept));
            }
#else
            for (std::size_t n = 0; n < 4; ++n) {
                if (unsure[k] >> n & 1u) amounts[n] = series[j][n];
            }
#endif
        }
    };
    std::size_t i = 0;
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
    for (; i + 4 <= count; i += 4) {
        gather(i, 4);
        narrow_lanes<2>(t.data(), e.data(), terms.data(), wanted, lowest, a, initial,
                        series.data());
        place(i, 4);
    }
    for (; i + 2 <= count; i += 2) {
        gather(i, 2);
        narrow_lanes<1>(t.data(), e.data(), terms.data(), wanted, lowest, a, initial,
                        series.data());
        place(i, 2);
    }
#endif
    for (; i < count; ++i) {
        gather(i, 1);
        series[0] = narrow(t[0], e[0], terms[0], lowest, a, initial);
        place(i, 1);
    }
}

// The amounts whose Bateman sum is unsure (its bits in `unsure`) where neither the narrow
// series nor the sum with the closest pair merged keeps them (at(), merge_close_pair): by the
// divided differences.
PerSpecies ChainPropagator::fall_back(double t, unsigned unsure, const PerSpecies& sums,
                                      const PerSpecies& e, const RateMatrix& a,
                                      const PerSpecies& initial) const {
    PerSpecies checked = sums;
    for (int n = 0; n < 4; ++n) {
        if (unsure & (1u << n)) checked[n] = triangular_amount(a, initial, t, e, n);
    }
    return checked;
}

}  // namespace chainhost
