#pragma once

// The documented examples of both plug-ins, as a host would pass them, with every array the
// plug-in reads guarded (it ends at a page that faults) and every input read-only.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "support/guarded_array.hpp"
#include "support/rxns_call.hpp"

namespace chainexamples {

using testsupport::GuardedArray;
using testsupport::Species;
using RateBits = std::array<std::uint64_t, 4>;

// fixedchain: amounts and divisors in, rates out; everything else null.
struct FixedchainExample {
    Species amounts, divisors;
    RateBits rates;
};

inline const FixedchainExample kFixedchainExamples[] = {
    {{1, 0, 0, 0}, {1, 1, 1, 1},
     {0xBF747AE140000000, 0x3F7039D3F9EA5080, 0x0000000000000000, 0x0000000000000000}},
    {{1, 2, 3, 4}, {1, 1, 1, 1},
     {0xBF747AE140000000, 0xBF60B3418C2B5F00, 0xBF59C9D0854BFB00, 0xBF2172FF07C2C600}},
    {{100, 50, 25, 12.5}, {0.9, 1.1, 1.3, 1.7},
     {0xBFE1C71C6B1C71C7, 0x3FCCA448BD9F7BF7, 0x3FA7E306808256B2, 0x3F87C2F503E04C21}},
};

// One cellchain call. `k3_offset` is where the host's Fortran layout puts (i, j, k, 1),
// counted from 0 and worked out by hand for each example; k4 sits one n1*n2*n3 block later.
struct CellchainCall {
    std::array<double, 5> host_constants;
    std::int32_t n1, n2, n3;
    std::int32_t i, j, k;
    std::int64_t k3_offset;
    double k3, k4;
    Species amounts, divisors;
    RateBits rates;
};

// Two calls on one load: the second passes other host constants, which must not be read.
inline const CellchainCall kCellchainFirstCall{
    {0.005, 0.003, 0.8, 0.75, 0.65},
    3, 4, 2,
    2, 3, 1,
    7,  // 1 + 3 * (2 + 4 * 0)
    0.001079559326171875, 0.002033233642578125,
    {1, 2, 3, 4}, {1, 1, 1, 1},
    {0xBF747AE147AE147B, 0xBF60624DD2F1A9FC, 0x3F54AA5E353F7CF0, 0xBF78B0999999999A}};
inline const CellchainCall kCellchainSecondCall{
    {9, 8, 7, 6, 5},
    2, 2, 3,
    1, 2, 3,
    10,  // 0 + 2 * (1 + 2 * 2)
    1.321, 2.321,
    {100, 50, 25, 12.5}, {0.9, 1.1, 1.3, 1.7},
    {0xBFE1C71C71C71C72, 0x3FCD1745D1745D17, 0xC039513B13B13B14, 0xC011C18181818184}};

// The host side of one cellchain call: every array guarded and exactly as long as the
// contract says, cell_values holding NaN everywhere but the two values of the calling cell.
class CellchainHost {
   public:
    explicit CellchainHost(const CellchainCall& call, bool pass_host_constants = true)
        : call_(call),
          host_constants_(5),
          cell_values_(std::size_t(call.n1) * call.n2 * call.n3 * 2),
          amounts_(4), divisors_(4), rates_(4),
          integers_(6) {
        for (int n = 0; n < 5; ++n) host_constants_[n] = call.host_constants[n];
        for (std::size_t e = 0; e < cell_values_.size(); ++e) {
            cell_values_[e] = std::numeric_limits<double>::quiet_NaN();
        }
        const std::int64_t block = std::int64_t{call.n1} * call.n2 * call.n3;
        cell_values_[call.k3_offset] = call.k3;
        cell_values_[call.k3_offset + block] = call.k4;
        for (int n = 0; n < 4; ++n) {
            amounts_[n] = call.amounts[n];
            divisors_[n] = call.divisors[n];
        }
        const std::int32_t integers[6] = {call.i, call.j, call.k, call.n3, call.n2, call.n1};
        for (int n = 0; n < 6; ++n) integers_[n] = integers[n];
        host_constants_.read_only();
        cell_values_.read_only();
        amounts_.read_only();
        divisors_.read_only();
        integers_.read_only();

        args_.cell_index_1 = &integers_[0];
        args_.cell_index_2 = &integers_[1];
        args_.cell_index_3 = &integers_[2];
        args_.grid_extent_3 = &integers_[3];
        args_.grid_extent_2 = &integers_[4];
        args_.grid_extent_1 = &integers_[5];
        args_.host_constants = pass_host_constants ? host_constants_.data() : nullptr;
        args_.cell_values = cell_values_.data();
        args_.amounts = amounts_.data();
        args_.divisors = divisors_.data();
        args_.rates = rates_.data();
    }

    const testsupport::RxnsArgs& args() const { return args_; }
    const GuardedArray<double>& rates() const { return rates_; }
    const CellchainCall& call() const { return call_; }

   private:
    CellchainCall call_;
    GuardedArray<double> host_constants_, cell_values_, amounts_, divisors_, rates_;
    GuardedArray<std::int32_t> integers_;
    testsupport::RxnsArgs args_;
};

}  // namespace chainexamples
