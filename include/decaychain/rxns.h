/*
 * rxns.h: the RXNS entry that every reaction-rate plug-in of this project exports.
 *
 * A host loads a plug-in (fixedchain or cellchain), binds RXNS and calls it once for every
 * cell at which it needs the reaction rates of the four-species decay chain
 * 1 -> 2 -> 3 -> 4 ->. This header is valid C and C++; hosts include it and cast what
 * dlsym / GetProcAddress returns to rxns_fn.
 *
 * Arguments: fifteen, every one passed by reference (the address of a 32-bit signed integer or
 * of the first element of an array of IEEE-754 doubles). Arrays are indexed from 1 by the host,
 * first index fastest.
 *
 *   #  name            type         use
 *   1  host_arg_1      int32        never read
 *   2  host_arg_2      int32        never read
 *   3  cell_index_1    int32        cellchain: 1-based cell index on axis 1
 *   4  cell_index_2    int32        cellchain: 1-based cell index on axis 2
 *   5  cell_index_3    int32        cellchain: 1-based cell index on axis 3
 *   6  amounts         double[4]    read: amount of species 1..4 at the cell
 *   7  rates           double[4]    written: rate of change of species 1..4, nothing else
 *   8  host_arg_8      any          never read
 *   9  host_arg_9      any          never read
 *  10  divisors        double[4]    read: each species' net rate is divided by its divisor
 *  11  host_constants  double[5]    cellchain, first call after load only: k1 k2 y2 y3 y4
 *  12  grid_extent_3   int32        cellchain: extent of axis 3 (note the reversed order)
 *  13  grid_extent_2   int32        cellchain: extent of axis 2
 *  14  grid_extent_1   int32        cellchain: extent of axis 1
 *  15  cell_values     double[n1,n2,n3,2]  cellchain: k3 = (i,j,k,1), k4 = (i,j,k,2)
 *
 * fixedchain reads only amounts and divisors; every other argument it ignores may be null.
 * cellchain ignores host_constants after its first call, so it may be null from then on.
 *
 * Aliasing: all four amounts and all four divisors are read before the first rate is stored,
 * so one array may be passed as both amounts and rates, or as both divisors and rates.
 *
 * Result: always 0. Nothing is validated, reported or allocated; no input or output is done.
 *
 * Threads: RXNS may be called from any number of threads at once, including the very first
 * call after load. Per-call values live on the caller's stack only.
 *
 * Lifetime: no code of the plug-in runs at load or unload. cellchain's five latched constants
 * start unlatched at load, are copied by the first call and last until the library is unloaded.
 * No address passed in is kept after the call returns.
 *
 * Calling convention: on 32-bit Windows the routine is __stdcall (it removes its 60 bytes of
 * arguments) and is exported as RXNS (ordinal 1) and _RXNS@60 (ordinal 2). Elsewhere it uses
 * the platform's C convention and is exported as RXNS alone.
 */
#ifndef DECAYCHAIN_RXNS_H
#define DECAYCHAIN_RXNS_H

#include <stdint.h>

/* Calling convention: __stdcall exists only on 32-bit Windows. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define RXNS_CALL __stdcall
#else
#define RXNS_CALL
#endif

/* Linkage: on ELF platforms the entry is the one symbol given default visibility. On Windows
 * the export table comes from the module-definition file beside each plug-in, because
 * __declspec(dllexport) on a __stdcall routine would add a third, decorated export. */
#if defined(RXNS_BUILDING_PLUGIN) && !defined(_WIN32)
#define RXNS_EXPORT __attribute__((visibility("default")))
#else
#define RXNS_EXPORT
#endif

/* The fifteen parameters, in the order the host passes them. */
#define RXNS_PARAMETERS                                                                      \
    const int32_t *host_arg_1, const int32_t *host_arg_2, const int32_t *cell_index_1,        \
        const int32_t *cell_index_2, const int32_t *cell_index_3, const double *amounts,      \
        double *rates, const void *host_arg_8, const void *host_arg_9, const double *divisors, \
        const double *host_constants, const int32_t *grid_extent_3,                          \
        const int32_t *grid_extent_2, const int32_t *grid_extent_1, const double *cell_values

#ifdef __cplusplus
extern "C" {
#endif

/* What a host casts the bound address to. */
typedef int32_t(RXNS_CALL *rxns_fn)(RXNS_PARAMETERS);

RXNS_EXPORT int32_t RXNS_CALL RXNS(RXNS_PARAMETERS);

#ifdef __cplusplus
}
#endif

#endif /* DECAYCHAIN_RXNS_H */
