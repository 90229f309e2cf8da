#pragma once

namespace chain {

// The seven constants that drive the decay chain 1 -> 2 -> 3 -> 4 ->.
// kn: first-order rate constant of species n; yn: yield of species n per unit of its parent
// (species n - 1) that decays. No field is range-checked and no units are implied.
struct ChainConstants {
    double k1, k2, k3, k4;
    double y2, y3, y4;
};

}  // namespace chain
