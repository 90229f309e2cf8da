/*
 * decaychain/rxns.h: the RXNS entry that every reaction-rate plug-in of decaychain exports.
 *
 * A host loads a plug-in, binds RXNS and calls it once for every cell at which it needs the
 * reaction rates of the four-species decay chain 1 -> 2 -> 3 -> 4 ->. This header is valid C
 * and C++; hosts include it and cast what dlsym / GetProcAddress returns to rxns_fn. What a
 * given plug-in reads of these arguments is documented beside it (fixedchain/README.md,
 * cellchain/README.md).
 *
 * Arguments: fifteen, every one passed by reference (the address of a 32-bit signed integer or
 * of the first element of an array of IEEE-754 doubles). Arrays are indexed from 1 by the host,
 * first index fastest.
 *
 *   #  name            type                 meaning                              may be null
 *   1  host_arg_1      int32                reserved for the host                 yes
 *   2  host_arg_2      int32                reserved for the host                 yes
 *   3  cell_index_1    int32                cell index on axis 1, from 1          if ignored
 *   4  cell_index_2    int32                cell index on axis 2, from 1          if ignored
 *   5  cell_index_3    int32                cell index on axis 3, from 1          if ignored
 *   6  amounts         double[4]            amount of species 1..4 at the cell    no
 *   7  rates           double[4], written   rate of change of species 1..4        no
 *   8  host_arg_8      any                  reserved for the host                 yes
 *   9  host_arg_9      any                  reserved for the host                 yes
 *  10  divisors        double[4]            each species' net rate is divided     no
 *  11  host_constants  double[5]            constants the host gives the chain   if ignored
 *  12  grid_extent_3   int32                extent of axis 3 (reversed order)     if ignored
 *  13  grid_extent_2   int32                extent of axis 2                      if ignored
 *  14  grid_extent_1   int32                extent of axis 1                      if ignored
 *  15  cell_values     double[n1,n2,n3,2]   per-cell values the host gives        if ignored
 *
 * "if ignored": a plug-in documents which arguments it ignores (on which calls); an argument
 * it ignores may be a null pointer. Only rates is written, and only its entries 1..4; nothing
 * past entry 4 of any array is read.
 *
 * Aliasing: all four amounts and all four divisors are read before the first rate is stored,
 * so one array may be passed as both amounts and rates, or as both divisors and rates.
 *
 * Result: always 0. Nothing is validated, reported or allocated; no input or output is done.
 *
 * Threads: RXNS may be called from any number of threads at once, including the very first
 * call after load. Per-call values live on the caller's stack only.
 *
 * Lifetime: no code of a plug-in runs at load or unload. State a plug-in keeps (cellchain's
 * latched constants) starts afresh at load and lasts until the library is unloaded. No address
 * passed in is kept after the call returns.
 *
 * Calling convention: on 32-bit Windows the routine is __stdcall (it removes its 60 bytes of
 * arguments) and is exported as RXNS (ordinal 1) and _RXNS@60 (ordinal 2). Elsewhere it uses
 * the platform's C convention and is exported as RXNS alone.
 */
#ifndef DECAYCHAIN_RXNS_H
#define DECAYCHAIN_RXNS_H

#include <stdint.h>

#include "decaychain/version.h" /* DECAYCHAIN_VERSION, from the build */

/* Calling convention: __stdcall exists only on 32-bit Windows. A host whose compiler spells it
 * differently may define RXNS_CALL before including this header. */
#ifndef RXNS_CALL
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define RXNS_CALL __stdcall
#else
#define RXNS_CALL
#endif
#endif

/* Linkage: on ELF platforms the entry is the one symbol given default visibility. On Windows
 * the export table comes from the module-definition file beside each plug-in, because
 * __declspec(dllexport) on a __stdcall routine would add a third, decorated export. A build
 * with a linkage of its own may define RXNS_EXPORT before including this header. */
#ifndef RXNS_EXPORT
#if defined(RXNS_BUILDING_PLUGIN) && !defined(_WIN32)
#define RXNS_EXPORT __attribute__((visibility("default")))
#else
#define RXNS_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a host casts the bound address to. */
typedef int32_t(RXNS_CALL *rxns_fn)(
    const int32_t *host_arg_1, const int32_t *host_arg_2,
    const int32_t *cell_index_1, const int32_t *cell_index_2, const int32_t *cell_index_3,
    const double *amounts, double *rates,
    const void *host_arg_8, const void *host_arg_9,
    const double *divisors, const double *host_constants,
    const int32_t *grid_extent_3, const int32_t *grid_extent_2, const int32_t *grid_extent_1,
    const double *cell_values);

/* The routine itself, as a plug-in defines it. */
RXNS_EXPORT int32_t RXNS_CALL RXNS(
    const int32_t *host_arg_1, const int32_t *host_arg_2,
    const int32_t *cell_index_1, const int32_t *cell_index_2, const int32_t *cell_index_3,
    const double *amounts, double *rates,
    const void *host_arg_8, const void *host_arg_9,
    const double *divisors, const double *host_constants,
    const int32_t *grid_extent_3, const int32_t *grid_extent_2, const int32_t *grid_extent_1,
    const double *cell_values);

#ifdef __cplusplus
}
#endif

/* The same parameter list again, for a plug-in's definition of RXNS (or another routine of
 * type rxns_fn) to stay in step with the prototypes above. The three lists are written out so
 * that this header reads as the contract; the build proves them one type, in C and in C++
 * (tests/header/), and a script holds them to the table above. */
#define RXNS_PARAMETERS                                                                      \
    const int32_t *host_arg_1, const int32_t *host_arg_2, const int32_t *cell_index_1,        \
        const int32_t *cell_index_2, const int32_t *cell_index_3, const double *amounts,      \
        double *rates, const void *host_arg_8, const void *host_arg_9, const double *divisors, \
        const double *host_constants, const int32_t *grid_extent_3,                          \
        const int32_t *grid_extent_2, const int32_t *grid_extent_1, const double *cell_values

#endif /* DECAYCHAIN_RXNS_H */
