#pragma once

#include <cstdint>
#include <string>

#include "contract/stdcall_probe.hpp"
#include "rxns_call/rxns_call.hpp"

namespace contract {

// What the probe saw of one run of calls; `error` is empty when the callee removed exactly its
// 60 bytes of arguments, kept ebx, esi, edi and ebp, and returned 0 every time.
struct StdcallOutcome {
    std::int32_t result;
    std::string error;
};

// Calls `routine` `calls` times in a row through the probe, from a stack misaligned by
// `misalignment` bytes (0, 4, 8 or 12).
StdcallOutcome probe_stdcall(const void* routine, const decaychain::RxnsCall& args,
                             std::uint32_t misalignment, std::uint32_t calls);

}  // namespace contract
