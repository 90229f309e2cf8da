/*
 * Runs a routine through chain_stdcall_probe and judges from the registers and stack pointers it
 * records whether the calling convention was kept. The outcome carries the routine's result beside
 * a text that stays empty when every check held.
 */
#include "support/stdcall_call.hpp"

#include <sstream>

#include "support/rxns_call.hpp"

namespace testsupport {

StdcallOutcome probe_stdcall(const void* routine, const RxnsArgs& a, std::uint32_t misalignment,
                             std::uint32_t calls) {
    StdcallProbe probe{};
    probe.routine = routine;
    // The order must be the routine's own parameter order: all fifteen are pointers of one size,
    // so the stack check can't notice two swapped.
    const void* arguments[15] = {a.host_arg_1,    a.host_arg_2,     a.cell_index_1,
                                 a.cell_index_2,  a.cell_index_3,   a.amounts,
                                 a.rates,         a.host_arg_8,     a.host_arg_9,
                                 a.divisors,      a.host_constants, a.grid_extent_3,
                                 a.grid_extent_2, a.grid_extent_1,  a.cell_values};
    for (int n = 0; n < 15; ++n) probe.arguments[n] = arguments[n];
    probe.misalignment = misalignment;
    probe.calls = calls;
    chain_stdcall_probe(&probe);

    std::ostringstream error;
    // Tests the probe itself, not the routine: with misalignment 4, esp must end in 0xC.
    if ((probe.esp_at_call + misalignment) % 16 != 0) {
        error << "the probe misaligned the stack wrongly; ";
    }
    // Fifteen 4-byte arguments make the 60 bytes a stdcall routine pops itself.
    const bool clean = probe.calls_made == calls &&
                       probe.esp_after_return == probe.esp_at_call + 60 &&
                       probe.ebx == kProbeEbx && probe.esi == kProbeEsi &&
                       probe.edi == kProbeEdi && probe.ebp == kProbeEbp && probe.result == 0;
    if (!clean) {
        // Widened to signed before subtracting, so a downward move prints as negative.
        error << "stack misaligned by " << misalignment << ": after call " << probe.calls_made
              << " of " << calls << " esp moved by "
              << std::int64_t(probe.esp_after_return) - std::int64_t(probe.esp_at_call)
              << " bytes (60 expected), result " << probe.result << std::hex << ", ebx 0x"
              << probe.ebx << ", esi 0x" << probe.esi << ", edi 0x" << probe.edi << ", ebp 0x"
              << probe.ebp;
    }
    return {probe.result, error.str()};
}

}  // namespace testsupport
