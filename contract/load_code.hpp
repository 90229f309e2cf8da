#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contract/binary_image.hpp"

namespace contract {

// What a module with no code of its own runs at load and unload anyway: the start-up of the
// toolchain alone. Measured on tests/binary/empty_module.cpp built as the plug-ins are (and
// held to these figures by tests/binary/empty_module_test):
//   ELF, GCC 12 and Clang 14 on x86-64 (crtbeginS.o): one routine in .init_array
//     (frame_dummy), one in .fini_array (__do_global_dtors_aux), none in .preinit_array;
//   PE, mingw-w64 10 with GCC 12, i686 and x86_64 alike: two TLS callbacks (__dyn_tls_init
//     and __dyn_tls_dtor, in .CRT$XLC and .CRT$XLD), one C initialiser (_pre_c_init, .CRT$XI)
//     and no C++ one (.CRT$XC), one entry in the constructor list (register_frame_ctor) and
//     none in the destructor list. The file alone shows only the TLS callbacks: the lists
//     and initialiser tables have no directory entry and a stripped DLL names none of them.
inline constexpr std::uint64_t kEmptyModuleInitArrayEntries = 1;
inline constexpr std::uint64_t kEmptyModuleFiniArrayEntries = 1;
inline constexpr std::uint32_t kEmptyDllTlsCallbacks = 2;
// A module with thread-local variables gets them through the toolchain's emulation, whose
// thread library adds one TLS callback (__dyn_tls_pthread, in .CRT$XLF: it runs the
// variables' destructors as a thread ends) and imports TlsAlloc, which an empty DLL does not.
inline constexpr std::uint32_t kThreadLocalRuntimeTlsCallbacks = 1;

// What the file shows of code of its own run at load or unload, run-time dependencies a user
// must ship, and anything that keeps it from unloading: one line each, empty when the module
// does no more than an empty one.
std::vector<std::string> load_code_findings(const BinaryFacts& facts);

}  // namespace contract
