#pragma once

// Reference solutions of dc/dt = A c in 50-digit arithmetic (Boost.Multiprecision), by methods
// that share nothing with chainhost's exact propagation: the textbook Bateman sum for a chain
// with distinct rates (exact in mathematics, its cancellation paid for with digits), and the
// Taylor series of exp(A t) c for any A of moderate norm.
#include <array>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <stdexcept>

namespace chainhost_tests {

using Fifty = boost::multiprecision::cpp_bin_float_50;
using Matrix4 = std::array<std::array<double, 4>, 4>;  // [row][column]
using Vector4 = std::array<double, 4>;

// A lower-bidiagonal A: c_n(t) = sum over m <= n of c_m(0) (A(m+1, m) ... A(n, n-1)) times
// sum over j in m..n of exp(A(j, j) t) / prod over p != j of (A(j, j) - A(p, p)). The diagonal
// must hold distinct values. At t = 0 the sum cancels to nothing but its rounding, so the
// initial amounts are returned as they are; near 0 it loses digits as (rate x t)^-3 grows.
inline std::array<Fifty, 4> bateman_reference(const Matrix4& a, const Vector4& initial, double t) {
    std::array<Fifty, 4> amounts{};
    if (t == 0) {
        for (int n = 0; n < 4; ++n) amounts[n] = initial[n];
        return amounts;
    }
    for (int n = 0; n < 4; ++n) {
        for (int m = 0; m <= n; ++m) {
            Fifty path = initial[m];
            for (int l = m + 1; l <= n; ++l) path *= Fifty(a[l][l - 1]);
            if (path == 0) continue;
            Fifty sum = 0;
            for (int j = m; j <= n; ++j) {
                Fifty term = exp(Fifty(a[j][j]) * Fifty(t));
                for (int p = m; p <= n; ++p) {
                    if (p == j) continue;
                    const Fifty gap = Fifty(a[j][j]) - Fifty(a[p][p]);
                    if (gap == 0) throw std::invalid_argument("bateman_reference: equal rates");
                    term /= gap;
                }
                sum += term;
            }
            amounts[n] += path * sum;
        }
    }
    return amounts;
}

// sum over k of (A t)^k c / k!, until a term no longer changes the sum in 50 digits. For
// ||A t|| up to a few tens: the largest term then exceeds the result by some 10^12 at most,
// so more than 35 digits are left.
inline std::array<Fifty, 4> taylor_reference(const Matrix4& a, const Vector4& initial, double t) {
    std::array<Fifty, 4> term{}, sum{};
    for (int n = 0; n < 4; ++n) sum[n] = term[n] = initial[n];
    for (int k = 1; k < 2000; ++k) {
        std::array<Fifty, 4> next{};
        Fifty largest = 0;
        for (int n = 0; n < 4; ++n) {
            for (int m = 0; m < 4; ++m) next[n] += Fifty(a[n][m]) * Fifty(t) * term[m];
            next[n] /= k;
            largest = std::max(largest, Fifty(abs(next[n])));
        }
        term = next;
        Fifty total = 0;
        for (int n = 0; n < 4; ++n) {
            sum[n] += term[n];
            total += abs(sum[n]);
        }
        if (k > 8 && largest <= total * Fifty("1e-55")) return sum;
    }
    throw std::invalid_argument("taylor_reference: ||A t|| too large for the series");
}

// A chain's reference: the Bateman sum where its rates are distinct, the Taylor series where
// two coincide.
inline std::array<Fifty, 4> chain_reference(const Matrix4& a, const Vector4& initial, double t) {
    try {
        return bateman_reference(a, initial, t);
    } catch (const std::invalid_argument&) {
        return taylor_reference(a, initial, t);
    }
}

}  // namespace chainhost_tests
