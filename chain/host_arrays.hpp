#pragma once

namespace chain {

// One value per species, species 1..4.
struct SpeciesValues {
    double s1, s2, s3, s4;
};

// Host species arrays are indexed from 1: species n is entry n, the (n - 1)th double from the
// address the host passes. Exactly four entries are read or written, never a fifth.
inline SpeciesValues load_species(const double* entry_1) {
    return {entry_1[0], entry_1[1], entry_1[2], entry_1[3]};
}

// Stores species 1, 2, 3, 4 in that order and nothing else.
inline void store_species(double* entry_1, const SpeciesValues& values) {
    entry_1[0] = values.s1;
    entry_1[1] = values.s2;
    entry_1[2] = values.s3;
    entry_1[3] = values.s4;
}

}  // namespace chain
