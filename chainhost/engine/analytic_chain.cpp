#include "chainhost/engine/analytic_chain.hpp"

#include <array>
#include <cassert>
#include <cmath>

namespace chainhost {
namespace {

constexpr int kMaxNodes = 4;

// Nodes closer together than this are summed as a series; farther apart, the divided
// difference is the usual quotient, whose cancellation then costs at most a few bits.
constexpr double kSeriesSpread = 1.0;

// exp[x_0..x_n] for nodes spanning less than kSeriesSpread, by its Taylor series about their
// midpoint c: exp(c) * sum_m h_m(x - c) / (m + n)!, where h_m is the complete homogeneous
// symmetric polynomial of degree m. With |x - c| <= 1/2 the terms fall faster than 2^-m / m!,
// and the sum is at least exp(-1/2) / n!, so there is no cancellation to speak of.
double exp_divided_difference_series(const double* x, int n) {
    const double c = 0.5 * (x[0] + x[n]);
    std::array<double, kMaxNodes> delta{};
    for (int r = 0; r <= n; ++r) delta[r] = x[r] - c;

    constexpr int kTerms = 28;  // 2^-28 / 28! is far below one unit in the last place
    // h[r] holds h_m(delta_0..delta_r) for the current degree m.
    std::array<double, kMaxNodes> h{};
    std::array<double, kTerms> terms{};
    double factorial = 1.0;  // (m + n)!
    for (int i = 2; i <= n; ++i) factorial *= i;
    for (int m = 0; m < kTerms; ++m) {
        if (m == 0) {
            h.fill(1.0);
        } else {
            // h_m(d_0..d_r) = h_m(d_0..d_{r-1}) + d_r * h_{m-1}(d_0..d_r)
            h[0] *= delta[0];
            for (int r = 1; r <= n; ++r) h[r] = h[r - 1] + delta[r] * h[r];
            factorial *= m + n;
        }
        terms[m] = h[n] / factorial;
    }
    double sum = 0.0;
    for (int m = kTerms - 1; m >= 0; --m) sum += terms[m];  // smallest first
    return std::exp(c) * sum;
}

// exp[x_0..x_n] over sorted nodes, built up over every run of consecutive nodes: a run
// narrower than kSeriesSpread by the series, a wider one from its two sub-runs. For sorted
// nodes the quotient subtracts two positive numbers, the larger at least a fixed fraction
// above the smaller once the run is this wide, so each level loses only a few bits.
double exp_divided_difference_sorted(const double* x, int n) {
    std::array<std::array<double, kMaxNodes>, kMaxNodes> table{};  // table[i][j]: x_i..x_j
    for (int width = 0; width <= n; ++width) {
        for (int i = 0; i + width <= n; ++i) {
            const int j = i + width;
            if (width == 0) {
                table[i][j] = std::exp(x[i]);
            } else if (x[j] - x[i] < kSeriesSpread) {
                table[i][j] = exp_divided_difference_series(x + i, width);
            } else {
                table[i][j] = (table[i + 1][j] - table[i][j - 1]) / (x[j] - x[i]);
            }
        }
    }
    return table[0][n];
}

}  // namespace

double exp_divided_difference(std::span<const double> nodes) {
    assert(!nodes.empty() && nodes.size() <= kMaxNodes);
    // The divided difference is symmetric in its nodes; sorting them (by insertion: there
    // are at most four) is what keeps the quotients free of cancellation.
    std::array<double, kMaxNodes> sorted{};
    const int count = int(nodes.size());
    for (int n = 0; n < count; ++n) {
        int at = n;
        for (; at > 0 && sorted[at - 1] > nodes[n]; --at) sorted[at] = sorted[at - 1];
        sorted[at] = nodes[n];
    }
    return exp_divided_difference_sorted(sorted.data(), count - 1);
}

LinearChain linear_chain(const chain::ChainConstants& k, const PerSpecies& d) {
    return {
        .decay = {k.k1 / d[0], k.k2 / d[1], k.k3 / d[2], k.k4 / d[3]},
        .gain = {0.0, k.y2 * k.k1 / d[1], k.y3 * k.k2 / d[2], k.y4 * k.k3 / d[3]},
    };
}

PerSpecies chain_solution(const LinearChain& chain, const PerSpecies& initial, double t) {
    std::array<double, 4> nodes{};
    for (int n = 0; n < 4; ++n) nodes[n] = -chain.decay[n] * t;
    PerSpecies amounts{};
    for (int n = 0; n < 4; ++n) {
        // Contribution of each ancestor m <= n, summed from the farthest ancestor inwards.
        double sum = 0.0;
        for (int m = 0; m <= n; ++m) {
            double path = 1.0;  // (gain[m+1] t) ... (gain[n] t)
            for (int l = m + 1; l <= n; ++l) path *= chain.gain[l] * t;
            if (path == 0.0 || initial[m] == 0.0) continue;
            const std::span<const double> run(nodes.data() + m, std::size_t(n - m + 1));
            sum += path * exp_divided_difference(run) * initial[m];
        }
        amounts[n] = sum;
    }
    return amounts;
}

}  // namespace chainhost
