/* print_rates: the smallest host. Loads a plug-in by path, binds RXNS and prints the four
 * rates for the amounts and divisors given on the command line, as decimals and as bit
 * patterns.
 *
 *   print_rates PLUGIN c1 c2 c3 c4 d1 d2 d3 d4
 *
 * Only plug-ins that need no cell data (fixedchain) are meaningful here; every argument the
 * plug-in does not use is passed as a null pointer. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "decaychain/rxns.h"

static int parse_double(const char* text, double* value) {
    char* end = NULL;
    *value = strtod(text, &end);
    return end != text && *end == '\0';
}

int main(int argc, char** argv) {
    double amounts[4], divisors[4], rates[4];
    int n;
    if (argc != 10) {
        fprintf(stderr, "usage: %s PLUGIN c1 c2 c3 c4 d1 d2 d3 d4\n", argv[0]);
        return 2;
    }
    for (n = 0; n < 4; ++n) {
        if (!parse_double(argv[2 + n], &amounts[n]) || !parse_double(argv[6 + n], &divisors[n])) {
            fprintf(stderr, "%s: not a number: %s\n", argv[0],
                    parse_double(argv[2 + n], &amounts[n]) ? argv[6 + n] : argv[2 + n]);
            return 2;
        }
    }
#ifdef _WIN32
    HMODULE library = LoadLibraryA(argv[1]);
    rxns_fn rxns = library ? (rxns_fn)(void (*)(void))GetProcAddress(library, "RXNS") : NULL;
#else
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    rxns_fn rxns = NULL;
    if (library) *(void**)&rxns = dlsym(library, "RXNS");
#endif
    if (!rxns) {
#ifdef _WIN32
        fprintf(stderr, "%s: cannot load RXNS from %s (error %lu)\n", argv[0], argv[1],
                (unsigned long)GetLastError());
#else
        fprintf(stderr, "%s: cannot load RXNS from %s: %s\n", argv[0], argv[1], dlerror());
#endif
        return 2;
    }
    rxns(NULL, NULL, NULL, NULL, NULL, amounts, rates, NULL, NULL, divisors, NULL, NULL, NULL, NULL,
         NULL);
    for (n = 0; n < 4; ++n) {
        uint64_t bits;
        memcpy(&bits, &rates[n], sizeof bits);
        printf("r%d = %-24.17g 0x%016" PRIX64 "\n", n + 1, rates[n], bits);
    }
    return 0;
}
