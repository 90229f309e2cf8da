#include "contract/stdcall_probe.hpp"

#include <windows.h>

// One TLS index for the whole test program, allocated before main runs. The header declares
// it extern "C", which this definition inherits.
std::uint32_t chain_stdcall_probe_slot = TlsAlloc();
