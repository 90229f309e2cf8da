#pragma once

#include <chrono>

// How the checks of concurrent first calls race a cell-model plug-in's latch: the set each
// thread passes in its first call is on a page whose first read holds the reader (the thread
// that claims the latch, inside its copy) until every other thread has made its call. The race
// is then met on every load, on any number of cores, so a few loads and threads suffice; a
// latch done under a lock makes the others wait, and each load then costs one longest hold.
namespace rxnscheck {

inline constexpr int kRacingThreads = 4;
inline constexpr int kRacingLoads = 8;
inline constexpr std::chrono::milliseconds kLongestHold{50};

}  // namespace rxnscheck
