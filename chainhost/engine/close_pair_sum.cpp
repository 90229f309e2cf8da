#include "chainhost/engine/close_pair_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "chainhost/engine/chain_propagator.hpp"
#include "chainhost/engine/inverse_factorials.hpp"
#include "chainhost/engine/portable_exp.hpp"  // CHAINHOST_PORTABLE_EXP_SSE2

namespace chainhost {
namespace {

// The terms past the first that the series sum_k d^k / (k + 1)! takes for d below 2^-i: the
// least that leave off under 2^-56 of it (its sum is at least 1), the tail summed in doubles.
// The count depends on d's binade alone, so the bits of a time do not depend on another.
constexpr std::size_t kBinades = 64;
constexpr std::array<int, kBinades> kPairTerms = [] {
    std::array<int, kBinades> terms{};
    for (std::size_t i = 0; i < kBinades; ++i) {
        double d = 1.0;
        for (std::size_t b = 0; b < i; ++b) d *= 0.5;
        terms[i] = series_terms_needed<40>(d, 1, 0x1p-56, 1);
    }
    return terms;
}();
static_assert(kInverseFactorials.size() > std::size_t(kPairTerms[0]) + 1);

// Term k of the series (1 / (k + 1)!, step k + 1 of Horner's rule) is taken for d >= its
// threshold: the lower end of the last binade that needs it (0 where even the last does).
constexpr std::array<double, kPairTerms[0] + 2> kPairThresholds = [] {
    std::array<double, kPairTerms[0] + 2> threshold{};
    for (std::size_t k = 0; k < threshold.size(); ++k) {
        std::size_t last = 0;
        for (std::size_t b = 0; b < kBinades; ++b) {
            if (kPairTerms[b] >= int(k)) last = b;
        }
        double edge = 1.0;
        for (std::size_t b = 0; b <= last; ++b) edge *= 0.5;
        threshold[k] = last == kBinades - 1 ? 0.0 : edge;
    }
    return threshold;
}();
static_assert([] {
    for (std::size_t b = 1; b < kBinades; ++b) {
        if (kPairTerms[b] > kPairTerms[b - 1]) return false;  // fewer terms at smaller d
    }
    return true;
}());

// The terms for d in [2^-(i+1), 2^-i), i < kBinades (and below), read from its bits; 0 for
// d >= 1, where the quotient serves.
int pair_terms(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    const int exponent = int(bits >> 52 & 0x7ff);  // 0 <= d < 1: below the bias of 1023
    if (!(d < 1.0)) return 0;
    const int binade = std::min(1022 - exponent, int(kBinades) - 1);
    return kPairTerms[std::size_t(binade)];
}

// The weights of the bound (ClosePairSum) in units of roundoff, 2^-53: an exp's, and E's
// (16 + 5 + 14 + 1).
constexpr double kExpWeight = 25.5 * 0x1p-53;
constexpr double kPairWeight = 36.0 * 0x1p-53;

// Horner's rule from h = 0, which the first step makes 1 / (terms + 1)! exactly.
double pair_series(double d, int terms) {
    double h = 0;
    for (int i = terms + 1; i >= 1; --i) h = kInverseFactorials[std::size_t(i)] + d * h;
    return h;
}

}  // namespace

ClosePairSum::ClosePairSum(const RateMatrix& a, const PerSpecies& initial,
                           const ChainPropagator& bateman) {
    double closest = HUGE_VAL;
    usable_ = true;
    for (int i = 0; i < 4; ++i) {
        usable_ = usable_ && std::abs(a[i][i]) <= 0x1p990;
        for (int j = i + 1; j < 4; ++j) {
            const double gap = std::abs(a[i][i] - a[j][j]);
            if (gap < closest) {
                closest = gap;
                p_ = a[i][i] >= a[j][j] ? i : j;
                q_ = p_ == i ? j : i;
            }
        }
    }
    later_ = std::max(p_, q_);
    const int earlier = std::min(p_, q_);
    gap_ = a[p_][p_] - a[q_][q_];
    reciprocal_gap_ = 1.0 / gap_;
    // r[j][i] = 1 / (A(j, j) - A(i, i)); r[i][j] is its negation, the same bits.
    RateMatrix r{};
    for (int j = 0; j < 4; ++j) {
        for (int i = j + 1; i < 4; ++i) {
            r[j][i] = 1.0 / (a[j][j] - a[i][i]);
            r[i][j] = -r[j][i];
        }
    }
    // Per species from the later of the pair on: the coefficients of exp(A(j, j) t) in slot j
    // (the Bateman sum's own but for the pair's, 0 past the species) and of E in slot 4.
    for (int n = later_; n < 4; ++n) {
        std::array<double, 5>&c = coefficient_[std::size_t(n)], &g = magnitude_[std::size_t(n)];
        for (int j = 0; j <= n; ++j) {
            if (j == p_ || j == q_) continue;
            c[std::size_t(j)] = bateman.coefficient(n, j);
            g[std::size_t(j)] = bateman.magnitude(n, j);
        }
        const std::size_t qs = std::size_t(q_);
        const std::size_t later_slot = std::size_t(later_);
        for (int m = 0; m <= later_; ++m) {
            if (initial[m] == 0.0) continue;
            double path = 1.0;
            for (int l = m + 1; l <= n; ++l) path *= a[l][l - 1];
            const double scale = initial[m] * path;
            if (m > earlier) {
                // Only the later of the pair is on this path: its plain Bateman term.
                double denominator = 1.0;
                for (int i = m; i <= n; ++i) {
                    if (i != later_) denominator *= r[later_][i];
                }
                const double term = scale * denominator;
                c[later_slot] += term;
                g[later_slot] += std::abs(term);
                continue;
            }
            // Both on the path; the others of it are at most two.
            std::array<int, 2> other{};
            int others = 0;
            for (int i = m; i <= n; ++i) {
                if (i != p_ && i != q_) other[std::size_t(others++)] = i;
            }
            double w = 1.0, first = 0.0, second = 0.0;  // w(A(p, p)); w[A(p, p), A(q, q)]
            if (others == 1) {
                const int i = other[0];
                w = r[p_][i];
                first = -(r[p_][i] * r[q_][i]);
            } else if (others == 2) {
                const int i = other[0], l = other[1];
                w = r[p_][i] * r[p_][l];
                first = -(r[p_][i] * r[p_][l] * r[q_][l]);
                second = -(r[p_][i] * r[q_][i] * r[q_][l]);
            }
            const double merged = scale * w;
            c[4] += merged;
            g[4] += std::abs(merged);
            const double slope = scale * (first + second);
            c[qs] += slope;
            g[qs] += std::abs(scale) * (std::abs(first) + std::abs(second));
        }
        // What the bound allows for the steps that underflow: 2^-1073 a term, 2^-1071 in all.
        slack_[std::size_t(n)] = (g[0] + g[1] + g[2] + g[3] + g[4]) * 0x1p-1073 + 0x1p-1071;
    }
}

// Time by time: E and its bound, then the sums of the species from the later of the pair on and
// their bounds; the SSE2 form does two times at once with the same operations in the same order.
void ClosePairSum::keep(const double* times, const std::array<const double*, 4>& exps,
                        std::size_t count, unsigned* wanted, PerSpecies* amounts,
                        std::size_t stride, double allowance) const {
    const unsigned from_later = usable_ ? 15u & ~((1u << later_) - 1) : 0u;
    const std::array<std::array<double, 5>, 4>&c = coefficient_, &g = magnitude_;
    const std::array<double, 4>& slack = slack_;
    const double *e0 = exps[0], *e1 = exps[1], *e2 = exps[2], *e3 = exps[3];
    const double *ep = exps[std::size_t(p_)], *eq = exps[std::size_t(q_)];
    // First E at every time wanted (and which species it may serve there), then the sums
    // species by species, each species' coefficients held for all the times.
    // Left uninitialised: want is written for every time, pair read only where want says.
    std::array<double, BlockExps::kMaxTimes> pair;
    std::array<unsigned, BlockExps::kMaxTimes> want;
    std::size_t paired = 0;
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
    const auto mul = [](__m128d l, __m128d r) { return _mm_mul_pd(l, r); };
    const auto add = [](__m128d l, __m128d r) { return _mm_add_pd(l, r); };
    const auto select = [](__m128d mask, __m128d yes, __m128d no) {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    };
    {
        const __m128d one = _mm_set1_pd(1.0), normal = _mm_set1_pd(0x1p-1022);
        const __m128d gap = _mm_set1_pd(gap_), reciprocal = _mm_set1_pd(reciprocal_gap_);
        const __m128d far = _mm_set1_pd(0x1p990);
        for (; paired + 1 < count; paired += 2) {
            const std::size_t k = paired;
            const unsigned want0 = wanted[k] & from_later, want1 = wanted[k + 1] & from_later;
            want[k] = want[k + 1] = 0;
            if ((want0 | want1) == 0) continue;
            const __m128d t = _mm_loadu_pd(times + k);
            const __m128d d = mul(gap, t);
            // Each lane's own terms (those past its d's threshold): the steps before a lane's
            // first leave its h at 0 exactly, so it gets the bits of its terms alone.
            const __m128d series = _mm_cmplt_pd(d, one);
            const __m128d widest = _mm_and_pd(series, d);
            const int terms =
                pair_terms(_mm_cvtsd_f64(_mm_max_sd(widest, _mm_unpackhi_pd(widest, widest))));
            __m128d h = _mm_setzero_pd();
            for (int i = terms + 1; i >= 1; --i) {
                const __m128d taken =
                    _mm_cmpge_pd(d, _mm_set1_pd(kPairThresholds[std::size_t(i - 1)]));
                h = add(_mm_and_pd(taken, _mm_set1_pd(kInverseFactorials[std::size_t(i)])),
                        mul(d, h));
            }
            const __m128d vp = _mm_loadu_pd(ep + k), vq = _mm_loadu_pd(eq + k);
            _mm_storeu_pd(&pair[k],
                          select(series, mul(mul(vq, h), t), mul(_mm_sub_pd(vp, vq), reciprocal)));
            const unsigned usable = unsigned(_mm_movemask_pd(
                _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(t, _mm_setzero_pd()), _mm_cmple_pd(t, far)),
                           _mm_cmpge_pd(select(series, vq, vp), normal))));
            want[k] = usable & 1u ? want0 : 0u;
            want[k + 1] = usable & 2u ? want1 : 0u;
        }
    }
#endif
    for (std::size_t k = paired; k < count; ++k) {
        const unsigned wanted_here = wanted[k] & from_later;
        want[k] = 0;
        if (wanted_here == 0) continue;
        const double t = times[k];
        const double d = gap_ * t;
        const double h = pair_series(d, pair_terms(d));
        const bool series = d < 1.0;
        pair[k] = series ? eq[k] * h * t : (ep[k] - eq[k]) * reciprocal_gap_;
        const bool usable = (t > 0.0) & (t <= 0x1p990) & ((series ? eq[k] : ep[k]) >= 0x1p-1022);
        want[k] = usable ? wanted_here : 0u;
    }
    for (std::size_t k = 0; k < count; ++k) wanted[k] = 0;
    for (int n = later_; n < 4; ++n) {
        const unsigned bit = 1u << n;
        const std::array<double, 5>&cn = c[std::size_t(n)], &gn = g[std::size_t(n)];
        std::size_t done = 0;
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
        const __m128d c0 = _mm_set1_pd(cn[0]), c1 = _mm_set1_pd(cn[1]), c2 = _mm_set1_pd(cn[2]),
                      c3 = _mm_set1_pd(cn[3]), c4 = _mm_set1_pd(cn[4]);
        const __m128d g0 = _mm_set1_pd(gn[0]), g1 = _mm_set1_pd(gn[1]), g2 = _mm_set1_pd(gn[2]),
                      g3 = _mm_set1_pd(gn[3]), g4 = _mm_set1_pd(gn[4] * kPairWeight);
        const __m128d exp_weight = _mm_set1_pd(kExpWeight),
                      low = _mm_set1_pd(slack[std::size_t(n)]);
        const __m128d sign = _mm_set1_pd(-0.0), limit = _mm_set1_pd(allowance),
                      huge = _mm_set1_pd(HUGE_VAL);
        for (; done + 1 < count; done += 2) {
            const std::size_t k = done;
            if (((want[k] | want[k + 1]) & bit) == 0) continue;
            const __m128d x0 = _mm_loadu_pd(e0 + k), x1 = _mm_loadu_pd(e1 + k),
                          x2 = _mm_loadu_pd(e2 + k), x3 = _mm_loadu_pd(e3 + k);
            const __m128d e = _mm_loadu_pd(&pair[k]);
            const __m128d sum =
                add(add(add(add(mul(c0, x0), mul(c1, x1)), mul(c2, x2)), mul(c3, x3)), mul(c4, e));
            const __m128d bound =
                add(add(mul(add(add(add(mul(g0, x0), mul(g1, x1)), mul(g2, x2)), mul(g3, x3)),
                            exp_weight),
                        mul(g4, e)),
                    low);
            const unsigned ok = unsigned(_mm_movemask_pd(
                _mm_and_pd(_mm_cmple_pd(bound, mul(limit, _mm_andnot_pd(sign, sum))),
                           _mm_cmplt_pd(bound, huge))));
            double values[2];
            _mm_storeu_pd(values, sum);
            if ((want[k] & bit) && (ok & 1u)) {
                amounts[k * stride][n] = values[0];
                wanted[k] |= bit;
            }
            if ((want[k + 1] & bit) && (ok & 2u)) {
                amounts[(k + 1) * stride][n] = values[1];
                wanted[k + 1] |= bit;
            }
        }
#endif
        for (std::size_t k = done; k < count; ++k) {
            if (!(want[k] & bit)) continue;
            const double x0 = e0[k], x1 = e1[k], x2 = e2[k], x3 = e3[k], e = pair[k];
            const double sum = cn[0] * x0 + cn[1] * x1 + cn[2] * x2 + cn[3] * x3 + cn[4] * e;
            const double bound = (gn[0] * x0 + gn[1] * x1 + gn[2] * x2 + gn[3] * x3) * kExpWeight +
                                 gn[4] * kPairWeight * e + slack[std::size_t(n)];
            if (bound <= allowance * std::abs(sum) && bound < HUGE_VAL) {
                amounts[k * stride][n] = sum;
                wanted[k] |= bit;
            }
        }
    }
}

}  // namespace chainhost
