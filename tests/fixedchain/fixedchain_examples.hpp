/*
 * Pairs four amounts and four divisors with the rate bits expected for them; fixedchain_test.cpp
 * runs every row and also takes the third by index, so inserting a row before it changes those
 * tests.
 */
#pragma once

// Worked examples of fixedchain with the expected bits, shared by its test programs.
#include "contract/bits.hpp"
#include "support/rxns_call.hpp"

namespace fixedchain_examples {

struct Example {
    decaychain::PerSpecies amounts;
    decaychain::PerSpecies divisors;
    contract::SpeciesBits expected;
};

// The all-zero row expects -0.0 (0x8000000000000000) as its first rate, which only bits
// distinguish from 0.0.
inline const Example kExamples[] = {
    {{1, 0, 0, 0},
     {1, 1, 1, 1},
     {0xBF747AE140000000, 0x3F7039D3F9EA5080, 0x0000000000000000, 0x0000000000000000}},
    {{1, 2, 3, 4},
     {1, 1, 1, 1},
     {0xBF747AE140000000, 0xBF60B3418C2B5F00, 0xBF59C9D0854BFB00, 0xBF2172FF07C2C600}},
    {{100, 50, 25, 12.5},
     {0.9, 1.1, 1.3, 1.7},
     {0xBFE1C71C6B1C71C7, 0x3FCCA448BD9F7BF7, 0x3FA7E306808256B2, 0x3F87C2F503E04C21}},
    {{0, 0, 0, 0},
     {1, 1, 1, 1},
     {0x8000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}},
};

}  // namespace fixedchain_examples
