#pragma once

// Worked examples of cellchain, with the expected bits, shared by its test programs.
#include <array>
#include <cstdint>

#include "contract/bits.hpp"
#include "support/cell_call.hpp"
#include "support/rxns_call.hpp"

namespace cellchain_examples {

using decaychain::PerSpecies;
using testsupport::CellCase;

using contract::SpeciesBits;
using HostConstants = std::array<double, 5>;  // k1 k2 y2 y3 y4

// First call of a fresh load: these constants are latched.
inline constexpr HostConstants kFirstConstants{0.005, 0.003, 0.8, 0.75, 0.65};
inline const CellCase kFirstCall{
    {3, 4, 2}, {2, 3, 1}, 0.001079559326171875, 0.002033233642578125, {1, 2, 3, 4}, {1, 1, 1, 1}};
inline constexpr SpeciesBits kFirstRates{0xBF747AE147AE147B, 0xBF60624DD2F1A9FC, 0x3F54AA5E353F7CF0,
                                         0xBF78B0999999999A};

// Second call on the same load: its host_constants must not be read.
inline constexpr HostConstants kSecondConstants{9, 8, 7, 6, 5};
inline const CellCase kSecondCall{{2, 2, 3}, {1, 2, 3},           1.321,
                                  2.321,     {100, 50, 25, 12.5}, {0.9, 1.1, 1.3, 1.7}};
inline constexpr SpeciesBits kSecondRates{0xBFE1C71C71C71C72, 0x3FCD1745D1745D17,
                                          0xC039513B13B13B14, 0xC011C18181818184};

// kSecondCall on a fresh load that latched kSecondConstants; computed with Python floats
// (one rounding per operation): -1000, 5363.636363636363, 1820.7499999999998, 80.06617647058825.
inline constexpr SpeciesBits kSecondCallLatchingSecondConstants{
    0xC08F400000000000, 0x40B4F3A2E8BA2E8B, 0x409C72FFFFFFFFFF, 0x4054043C3C3C3C3D};

}  // namespace cellchain_examples
