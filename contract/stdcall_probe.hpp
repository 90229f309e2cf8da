#pragma once

#include <cstddef>
#include <cstdint>

// A 32-bit caller that watches what a __stdcall routine of fifteen arguments does to the
// stack and to the registers it must preserve. The shim (stdcall_probe.S) aligns the stack,
// misaligns it by `misalignment` bytes, pushes the fifteen arguments, loads marker values into
// ebx, esi, edi and ebp and calls; it does that `calls` times in a row without repairing
// anything between calls, and stops early after a call that leaves the stack or a register
// out of place. Writing it in assembly is the only way to see esp and the callee-saved
// registers as the callee left them.
struct StdcallProbe {
    const void* routine;
    const void* arguments[15];
    std::uint32_t misalignment;  // 0, 4, 8 or 12: esp at the call is this far below 16-aligned
    std::uint32_t calls;         // how many calls to make in a row
    // Written by the shim:
    std::uint32_t calls_made;
    std::uint32_t esp_at_call;       // esp at the call instruction, arguments pushed
    std::uint32_t esp_after_return;  // after the last call
    std::uint32_t ebx, esi, edi, ebp;
    std::int32_t result;
    std::uint32_t shim_saved_esp;  // the shim's own
};

// The shim's offsets are written out by hand; these keep them honest.
static_assert(offsetof(StdcallProbe, misalignment) == 64);
static_assert(offsetof(StdcallProbe, calls) == 68);
static_assert(offsetof(StdcallProbe, calls_made) == 72);
static_assert(offsetof(StdcallProbe, esp_at_call) == 76);
static_assert(offsetof(StdcallProbe, esp_after_return) == 80);
static_assert(offsetof(StdcallProbe, ebx) == 84);
static_assert(offsetof(StdcallProbe, ebp) == 96);
static_assert(offsetof(StdcallProbe, result) == 100);
static_assert(offsetof(StdcallProbe, shim_saved_esp) == 104);

// Marker values the shim puts in the callee-saved registers before each call.
inline constexpr std::uint32_t kProbeEbx = 0xB0B0B0B1, kProbeEsi = 0x5151515A,
                               kProbeEdi = 0xD1D1D1D3, kProbeEbp = 0xEBEB0004;

extern "C" {
// The thread-local slot the shim keeps its probe in; set up by stdcall_probe.cpp at start-up.
extern std::uint32_t chain_stdcall_probe_slot;
void chain_stdcall_probe(StdcallProbe* probe);
}
