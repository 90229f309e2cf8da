#pragma once

#include <cstdint>

namespace contract {

// The floating-point control state of the calling thread: SSE's MXCSR control bits and the
// x87 control word. A plug-in must leave both exactly as the host set them.
struct FpControl {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    bool operator==(const FpControl&) const = default;
};

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHasFpControl = true;
inline FpControl read_fp_control() {
    FpControl state;
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(state.x87));
    state.mxcsr &= ~0x3Fu;  // the sticky exception flags are status that arithmetic raises
    return state;
}
// The power-on defaults: all exceptions masked, round to nearest, no flush-to-zero, no
// denormals-are-zero; x87 at 64-bit precision.
inline void reset_fp_control() {
    const std::uint32_t mxcsr = 0x1F80;
    const std::uint16_t x87 = 0x037F;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(x87));
}
// Puts back a state read_fp_control() returned.
inline void write_fp_control(const FpControl& state) {
    __asm__ volatile("ldmxcsr %0" : : "m"(state.mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(state.x87));
}
#else
constexpr bool kHasFpControl = false;
inline FpControl read_fp_control() { return {}; }
inline void reset_fp_control() {}
inline void write_fp_control(const FpControl&) {}
#endif

}  // namespace contract
