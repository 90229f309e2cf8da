// The exact mode's per-cell chain propagation (its narrow series, its Bateman sum kept under a
// rounding bound, and the divided differences where that bound says no) against 50-digit
// references computed another way (fifty_digit_reference.hpp), where the paths meet: spreads
// either side of the series' limit, early times where the Bateman sum cancels worst, coincident
// and nearly coincident rates, and amounts near underflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "chainhost/engine/chain_propagator.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "fifty_digit_reference.hpp"

namespace {

using chainhost_tests::Fifty;
using chainhost_tests::Matrix4;
using chainhost_tests::Vector4;

// A(n, n) = -rate_n, A(n, n-1) = yield_n rate_(n-1).
Matrix4 chain(const Vector4& rate, const Vector4& yield = {0, 0.8, 0.75, 0.65}) {
    Matrix4 a{};
    for (int n = 0; n < 4; ++n) {
        a[n][n] = -rate[n];
        if (n > 0) a[n][n - 1] = yield[n] * rate[n - 1];
    }
    return a;
}

chainhost::PerSpecies propagate(const chainhost::ChainPropagator& p, const Matrix4& a,
                                const Vector4& initial, double t) {
    chainhost::BlockExps exps(&t, 1);
    chainhost::PerSpecies amounts{};
    p.at(exps, a, initial, &amounts, 1);
    return amounts;
}

struct Case {
    std::string name;
    Matrix4 a;
    std::vector<double> times;
};

std::vector<Case> cases() {
    // Spread (largest rate - smallest) 0.004: the series alone up to t = 250, the Bateman sum
    // past it, the series behind it up to t = 2000, the divided differences past that.
    const Matrix4 separated = chain({0.005, 0.003, 0.002, 0.001});
    std::vector<double> around_the_limit;
    for (double t : {249.0, 250.0, 251.0, 600.0, 1999.0, 2000.0, 2001.0, 5000.0}) {
        around_the_limit.push_back(t);
        around_the_limit.push_back(std::nextafter(t, 1e4));
    }
    return {
        {"separated_rates_either_side_of_the_series_limit", separated, around_the_limit},
        // Past the series (spread 0.004 t > 8) while the close pair (0.003, 0.0031) is still
        // narrow: the Bateman sum cancels by up to 10^3 for species 3 and 4.
        {"close_pair_early", chain({0.005, 0.003, 0.0031, 0.001}), {300, 1100, 2100, 3000, 2e4}},
        {"nearly_coincident_pair",
         chain({0.005, 0.003, 0.003 * (1 + 1e-9), 0.001}),
         {100, 500, 1100, 2100, 8000, 1e5}},
        {"coincident_rates", chain({0.005, 0.003, 0.003, 0.003}), {100, 500, 1100, 8000}},
        // The stiff chain: a spread of 10^6 at once, three rates near each other.
        {"stiff_chain", chain({1e6, 1e-3, 1.2e-3, 0.9e-3}), {1e-7, 5e-6, 1e-3, 3, 3000}},
        // Species 1 at exp(-1000 t): 1e-300 of the total and smaller, through subnormals.
        {"near_underflow", chain({1000, 1, 0.5, 0.25}, {0, 1, 1, 1}), {0.69, 0.708, 0.745, 0.8}},
        {"all_four_underflowing", chain({1.0, 1.1, 1.2, 1.3}), {690, 700, 740, 745, 750}},
        // Past the series from t = 1/80 on, the plain sum of the last species cancelling by
        // 1 / (2.8e-6 t): the divided differences first, then the close pair's merged sum.
        {"uranium_series",
         chain({1.55e-10, 10.5, 3.1e5, 2.83e-6}, {0, 1, 1, 1}),
         {1.0 / 80, 0.05, 0.5, 1, 1e3, 1e9}},
    };
}

// Every amount above 1e-300 of the initial total within 1e-13 of the reference, for amounts
// of species 1 alone (one path a species) and of all four (every run of the chain).
TEST(ChainPropagator, EveryAmountAboveTheFloorMatchesTheFiftyDigitReference) {
    for (const Case& c : cases()) {
        for (const Vector4& initial : {Vector4{100, 0, 0, 0}, Vector4{1, 2, 3, 4}}) {
            const auto p = chainhost::ChainPropagator::make(c.a, initial);
            ASSERT_TRUE(p) << c.name;
            double total = 0;
            for (double value : initial) total += value;
            for (double t : c.times) {
                const auto expected = chainhost_tests::chain_reference(c.a, initial, t);
                const chainhost::PerSpecies computed = propagate(*p, c.a, initial, t);
                for (int n = 0; n < 4; ++n) {
                    const double value = static_cast<double>(expected[n]);
                    if (!(std::abs(value) > 1e-300 * total)) {
                        // Below the floor: still no further off than the floor itself.
                        EXPECT_LE(std::abs(computed[n] - value), 1e-313 * total)
                            << c.name << " at t = " << t << ", species " << n + 1;
                        continue;
                    }
                    const double error =
                        static_cast<double>(abs((Fifty(computed[n]) - expected[n]) / expected[n]));
                    EXPECT_LE(error, 1e-13) << c.name << " at t = " << t << ", species " << n + 1
                                            << ": computed " << computed[n] << ", reference "
                                            << value << " (initial " << initial[1] << ")";
                }
            }
        }
    }
}

// Reusing the exps of cells before it (as a chunk of cells does) gives the same bits, at every
// time of a block, as one time on its own from a fresh start, whichever rates those cells
// shared with this one; the last cell before it holds this cell's first rate in the slot of
// its second species, which this cell needs for a rate of its own.
TEST(ChainPropagator, SharedExpsGiveTheSameBitsAsFreshOnes) {
    const Vector4 initial{100, 0, 0, 0};
    const Matrix4 a = chain({0.005, 0.003, 0.0021, 0.001});
    const auto target = chainhost::ChainPropagator::make(a, initial);
    ASSERT_TRUE(target);
    const std::vector<double> times{100.0, 300.0, 1100.0, 3000.0, 2e4};
    chainhost::BlockExps shared(times.data(), times.size());
    std::vector<chainhost::PerSpecies> reused(times.size());
    for (const Vector4& rate :
         {Vector4{0.005, 0.003, 0.0022, 0.001},  // three in common
          Vector4{0.001, 0.0021, 0.003, 0.005},  // all, elsewhere
          Vector4{0.004, 0.0035, 0.0025, 0.0015}, Vector4{0.0033, 0.005, 0.0044, 0.0055}}) {
        const auto other = chainhost::ChainPropagator::make(chain(rate), initial);
        ASSERT_TRUE(other);
        other->at(shared, chain(rate), initial, reused.data(), 1);
    }
    target->at(shared, a, initial, reused.data(), 1);
    for (std::size_t k = 0; k < times.size(); ++k) {
        const chainhost::PerSpecies fresh = propagate(*target, a, initial, times[k]);
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(std::memcmp(&reused[k][n], &fresh[n], sizeof(double)), 0)
                << "t = " << times[k] << ", species " << n + 1;
        }
    }
}

// The narrow series leaves off less than 2^-64 of its sum at every spread it is used for: the
// tail sum_(k > K) S^k / k! in 50 digits, at and just past each step of its table of terms.
TEST(ChainPropagator, TheSeriesTermsLeaveOffUnder2ToTheMinus64) {
    const Fifty allowed = Fifty(0x1p-64);
    for (int step = 0; step <= 8 * 64; ++step) {
        const double at = step / 64.0;
        for (double spread : {at, std::nextafter(at, 9.0), at + 1.0 / 128}) {
            if (spread > 8) continue;
            const int terms = chainhost::ChainPropagator::series_terms(spread);
            Fifty term = 1, tail = 0;
            for (int k = 1; k <= terms + 200; ++k) {
                term *= Fifty(spread) / k;
                if (k > terms) tail += term;
            }
            EXPECT_LT(tail, allowed) << "spread " << spread << ", " << terms << " terms";
        }
    }
}

// Each Bateman coefficient within the 15 u of the sum M of the absolute values of its terms
// that the Bateman sum's bound takes it to be, against the coefficient in 50 digits: rates far
// apart, a close pair, the stiff chain, a uranium series, rates near 10^-95.
TEST(ChainPropagator, BatemanCoefficientsAreWithinTheirAllowanceOfFiftyDigits) {
    for (const Matrix4& a :
         {chain({0.005, 0.003, 0.0021, 0.001}), chain({0.005, 0.003, 0.003 * (1 + 1e-9), 0.001}),
          chain({1e6, 1e-3, 1.2e-3, 0.9e-3}), chain({1.55e-10, 10.5, 3.1e5, 2.83e-6}, {0, 1, 1, 1}),
          chain({1e-95, 3e-95, 2e-95, 5e-95})}) {
        for (const Vector4& initial : {Vector4{100, 0, 0, 0}, Vector4{1, 2, 3, 4}}) {
            const auto p = chainhost::ChainPropagator::make(a, initial);
            ASSERT_TRUE(p);
            for (int n = 0; n < 4; ++n) {
                for (int j = 0; j <= n; ++j) {
                    Fifty exact = 0;
                    for (int m = 0; m <= j; ++m) {
                        Fifty term = initial[m];
                        for (int l = m + 1; l <= n; ++l) term *= Fifty(a[l][l - 1]);
                        for (int i = m; i <= n; ++i) {
                            if (i != j) term /= Fifty(a[j][j]) - Fifty(a[i][i]);
                        }
                        exact += term;
                    }
                    const Fifty error = abs(Fifty(p->coefficient(n, j)) - exact);
                    EXPECT_LE(error, Fifty(15 * 0x1p-53 * p->magnitude(n, j)))
                        << "rates from " << -a[0][0] << ", B(" << n + 1 << ", " << j + 1
                        << "), initial " << initial[1];
                }
            }
        }
    }
}

// Only chains: anything else off the diagonal and below it is exact_amounts' to propagate.
TEST(ChainPropagator, IsMadeForChainsOnly) {
    Matrix4 branching = chain({0.005, 0.003, 0.002, 0.001});
    branching[2][0] = 0.0007;
    EXPECT_FALSE(chainhost::ChainPropagator::make(branching, {1, 0, 0, 0}));
    Matrix4 ring = chain({0.005, 0.003, 0.002, 0.001});
    ring[0][3] = 0.001;
    EXPECT_FALSE(chainhost::ChainPropagator::make(ring, {1, 0, 0, 0}));
}

// A chain whose third rate grows along axis 1 and whose fourth is the same in every cell.
int32_t RXNS_CALL cell_chain(RXNS_PARAMETERS) {
    const double k3 = 0.001 * (1 + *cell_index_1), l1 = amounts[0] * 0.005, l2 = amounts[1] * 0.003,
                 l3 = amounts[2] * k3, l4 = amounts[3] * 0.001;
    rates[0] = -(l1 / divisors[0]);
    rates[1] = (l1 * 0.8 - l2) / divisors[1];
    rates[2] = (l2 * 0.75 - l3) / divisors[2];
    rates[3] = (l3 * 0.65 - l4) / divisors[3];
    return 0;
}

struct Recorded final : chainhost::OutputTimeObserver {
    std::vector<chainhost::PerSpecies> amounts, totals;
    std::vector<std::size_t> time_indices;
    std::int64_t cells = 0;
    void at_time(std::size_t time_index, double, const chainhost::CellAmounts& c,
                 const chainhost::PerSpecies& total) override {
        time_indices.push_back(time_index);
        totals.push_back(total);
        for (std::int64_t cell = 0; cell < cells; ++cell) amounts.push_back(c[cell]);
    }
};

bool same_bytes(const std::vector<chainhost::PerSpecies>& a,
                const std::vector<chainhost::PerSpecies>& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(chainhost::PerSpecies)) == 0;
}

// A grid too large for the kept chains works each out again at every output time, and the
// output times are worked out in blocks of any size: the same bits, amounts and totals, on one
// thread or several. 80 cells make five chunks, so a block holds (80 + 5) x 32 bytes a time;
// of the 33 times, the budgets and targets give blocks of 11 (the default target, 16, split
// evenly), of 16 and 17 (a target of 32, the most a block holds), of one time (less than one
// time's worth), of four and five (five times' worth, split evenly) and of four with the
// last block short (four times' worth: an even split would make blocks of three).
TEST(ChainPropagator, AGridPastTheCacheOrInBlocksOfAnySizeGivesTheSameBits) {
    chainhost::Scenario s;
    s.grid = {40, 2, 1};
    s.amounts = {100, 0, 1, 0};
    s.divisors = {1, 1, 1, 2};
    s.end_time = 8000;
    s.output_interval = 250;
    s.method = chainhost::Method::exact;
    constexpr std::uint64_t kOneTime = 85 * 32;
    std::vector<Recorded> runs;
    for (std::uint64_t cache : {std::uint64_t(1) << 30, std::uint64_t(0)}) {
        const std::pair<std::uint64_t, std::size_t> blocks[] = {{std::uint64_t(64) << 20, 16},
                                                                {std::uint64_t(64) << 20, 32},
                                                                {kOneTime - 1, 16},
                                                                {5 * kOneTime, 16},
                                                                {4 * kOneTime, 16}};
        for (const auto& [block, target] : blocks) {
            for (int threads : {1, 3}) {
                chainhost::IntegrationOptions options;
                options.chain_cache_bytes = cache;
                options.exact_block_bytes = block;
                options.exact_block_target_times = target;
                options.threads = threads;
                Recorded recorded;
                recorded.cells = s.cell_count();
                const auto result = chainhost::integrate_grid(s, cell_chain, options, &recorded);
                ASSERT_TRUE(result.exact);
                EXPECT_TRUE(same_bytes(result.totals, recorded.totals));
                runs.push_back(recorded);
            }
        }
    }
    ASSERT_EQ(runs[0].amounts.size(), 33u * 80u);
    ASSERT_EQ(runs[0].time_indices.size(), 33u);
    for (std::size_t m = 0; m < 33; ++m) EXPECT_EQ(runs[0].time_indices[m], m);
    // The totals against a sum of the reported amounts in cell order (each chunk of 16 summed
    // first, then the chunks), which is how they are meant to be formed.
    for (std::size_t m = 0; m < 33; ++m) {
        chainhost::PerSpecies total{};
        for (std::size_t chunk = 0; chunk < 5; ++chunk) {
            chainhost::PerSpecies sum{};
            for (std::size_t cell = 16 * chunk; cell < 16 * chunk + 16; ++cell) {
                for (int n = 0; n < 4; ++n) sum[n] += runs[0].amounts[80 * m + cell][n];
            }
            for (int n = 0; n < 4; ++n) total[n] += sum[n];
        }
        EXPECT_EQ(std::memcmp(&total, &runs[0].totals[m], sizeof total), 0) << "time " << m;
    }
    for (std::size_t r = 1; r < runs.size(); ++r) {
        EXPECT_TRUE(same_bytes(runs[r].amounts, runs[0].amounts)) << "run " << r;
        EXPECT_TRUE(same_bytes(runs[r].totals, runs[0].totals)) << "run " << r;
        EXPECT_EQ(runs[r].time_indices, runs[0].time_indices) << "run " << r;
    }
}

// The chain of the fixtures below: k1 0.005, k2 0.003, k4 0.001, yields 0.8, 0.75 and 0.65, and
// the cell's own k3.
int32_t chain_rates(const double* amounts, const double* divisors, double k3, double* rates) {
    const double l1 = amounts[0] * 0.005, l2 = amounts[1] * 0.003, l3 = amounts[2] * k3,
                 l4 = amounts[3] * 0.001;
    rates[0] = -(l1 / divisors[0]);
    rates[1] = (l1 * 0.8 - l2) / divisors[1];
    rates[2] = (l2 * 0.75 - l3) / divisors[2];
    rates[3] = (l3 * 0.65 - l4) / divisors[3];
    return 0;
}

// A chain whose third rate doubles every two cells along axis 1, from 0.0015 to some 1000:
// its exps run from near 1 through the subnormals to 0 over the output times.
int32_t RXNS_CALL spread_chain(RXNS_PARAMETERS) {
    const int i = *cell_index_1;  // 1..40; the rate by exact steps, no run-time function
    return chain_rates(amounts, divisors, 0.001 * double(1 << (i / 2)) * (i % 2 ? 1.5 : 1.0),
                       rates);
}

// The exact mode gives the same bits on every build (native, and 32-bit and 64-bit Windows
// under the emulator): a hash of every amount and total of a grid whose cells take every path
// (the narrow series, the Bateman sum, the series and the divided differences behind it, exps
// that underflow), against the value the native build gives. A change to the arithmetic
// changes the value, and then every build must agree on the new one.
TEST(ChainPropagator, EveryBuildGivesTheSameBits) {
    chainhost::Scenario s;
    s.grid = {40, 2, 1};
    s.amounts = {100, 0, 1, 0};
    s.divisors = {1, 1, 1, 2};
    s.end_time = 8000;
    s.output_interval = 125;
    s.method = chainhost::Method::exact;
    Recorded recorded;
    recorded.cells = s.cell_count();
    const auto result =
        chainhost::integrate_grid(s, spread_chain, chainhost::IntegrationOptions{}, &recorded);
    ASSERT_TRUE(result.exact);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto* values : {&recorded.amounts, &recorded.totals}) {
        for (const chainhost::PerSpecies& amounts : *values) {
            for (double value : amounts) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &value, sizeof bits);
                hash = (hash ^ bits) * 0x100000001b3ULL;  // FNV-1a, a word at a time
            }
        }
    }
    EXPECT_EQ(hash, 0x73fe399eb1bc7f5bULL) << std::hex << hash;
}

// Cells 21 and 61 (chunks 2 and 4 of 4) grow without bound, cell 61 faster, so it overflows
// first, at time 1500: that is the failure reported, after every time before it, however many
// output times a block holds and however many threads there are.
int32_t RXNS_CALL two_growing_cells(RXNS_PARAMETERS) {
    return chain_rates(amounts, divisors,
                       *cell_index_1 == 21   ? -0.3
                       : *cell_index_1 == 61 ? -0.5
                                             : 0.002,
                       rates);
}

TEST(ChainPropagator, TheFailureReportedIsTheEarliestInTimeThenInCellOrder) {
    chainhost::Scenario s;
    s.grid = {64, 1, 1};
    s.amounts = {100, 0, 0, 0};
    s.divisors = {1, 1, 1, 1};
    s.end_time = 3000;
    s.output_interval = 100;
    s.method = chainhost::Method::exact;
    for (std::uint64_t block :
         {std::uint64_t(64) << 20, std::uint64_t(1), std::uint64_t(7 * 68 * 32)}) {
        for (int threads : {1, 3}) {
            chainhost::IntegrationOptions options;
            options.exact_block_bytes = block;
            options.threads = threads;
            Recorded recorded;
            try {
                chainhost::integrate_grid(s, two_growing_cells, options, &recorded);
                ADD_FAILURE() << "no failure";
            } catch (const chainhost::IntegrationError& error) {
                EXPECT_NE(std::string(error.what()).find("cell (61, 1, 1): "), std::string::npos)
                    << error.what();
                EXPECT_NE(std::string(error.what()).find("at time 1500"), std::string::npos)
                    << error.what();
            }
            EXPECT_EQ(recorded.time_indices.size(), 15u)
                << "block " << block << ", threads " << threads;
        }
    }
}

}  // namespace
