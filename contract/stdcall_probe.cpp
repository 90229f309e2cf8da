#include "contract/stdcall_probe.hpp"

#include <windows.h>

// One TLS index for the whole test program, allocated before main runs.
extern "C" std::uint32_t chain_stdcall_probe_slot = TlsAlloc();
