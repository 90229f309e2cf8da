/* A DLL of the other bitness than the programs under test (or, for the Linux build, a DLL at
   all): it exports RXNS, but no program of this build can load it. */
#include <stdint.h>

__declspec(dllexport) int32_t RXNS(void) { return 0; }
