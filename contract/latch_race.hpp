#pragma once

#include <functional>

namespace contract {

// Starts `threads` threads, holds them at a spin gate until the last one has arrived, then
// releases them together into body(thread number), and joins them all. This is how concurrent
// first calls of a fresh load are made to overlap as closely as threads can.
void run_released_together(int threads, const std::function<void(int)>& body);

}  // namespace contract
