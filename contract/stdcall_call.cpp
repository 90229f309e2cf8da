/*
 * Runs a routine through the assembly shim and turns the stack pointers and registers it recorded
 * into an error text.
 */
#include "contract/stdcall_call.hpp"

#include <sstream>

namespace contract {

StdcallOutcome probe_stdcall(const void* routine, const decaychain::RxnsCall& a,
                             std::uint32_t misalignment, std::uint32_t calls) {
    StdcallProbe probe{};
    probe.routine = routine;
    a.to_array(probe.arguments);
    probe.misalignment = misalignment;
    probe.calls = calls;
    chain_stdcall_probe(&probe);

    std::ostringstream error;
    // Checks the shim, not the callee: for a misalignment of 4, esp at the call must be 4 below a
    // multiple of 16.
    if ((probe.esp_at_call + misalignment) % 16 != 0) {
        error << "the probe misaligned the stack wrongly; ";
    }
    // esp_at_call is taken with the arguments pushed, so a callee that removes its fifteen 4-byte
    // arguments leaves esp 60 higher.
    const bool clean = probe.calls_made == calls &&
                       probe.esp_after_return == probe.esp_at_call + 60 && probe.ebx == kProbeEbx &&
                       probe.esi == kProbeEsi && probe.edi == kProbeEdi && probe.ebp == kProbeEbp &&
                       probe.result == 0;
    if (!clean) {
        // The difference is taken in signed 64 bits so that a downward move prints as negative.
        error << "stack misaligned by " << misalignment << ": after call " << probe.calls_made
              << " of " << calls << " esp moved by "
              << std::int64_t(probe.esp_after_return) - std::int64_t(probe.esp_at_call)
              << " bytes (60 expected), result " << probe.result << std::hex << ", ebx 0x"
              << probe.ebx << ", esi 0x" << probe.esi << ", edi 0x" << probe.edi << ", ebp 0x"
              << probe.ebp;
    }
    return {probe.result, error.str()};
}

}  // namespace contract
