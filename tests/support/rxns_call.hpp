#pragma once

#include <cstdint>

#include "decaychain/rxns.h"
#include "rxns_call/rxns_call.hpp"

#if defined(_WIN32) && defined(__i386__)
#include <gtest/gtest.h>

#include "contract/stdcall_call.hpp"
#define CHAIN_TESTS_PROBE_EVERY_CALL 1
#endif

namespace testsupport {

// One call as a host makes it. On 32-bit Windows every call of every suite goes through the
// stdcall probe instead, from a stack misaligned by 0, 4, 8 or 12 bytes in turn, and fails the
// test unless the routine removed its 60 bytes of arguments and kept ebx, esi, edi and ebp.
inline std::int32_t call_rxns(rxns_fn rxns, const decaychain::RxnsCall& a) {
#ifdef CHAIN_TESTS_PROBE_EVERY_CALL
    thread_local std::uint32_t next_misalignment = 0;
    const std::uint32_t misalignment = next_misalignment;
    next_misalignment = (next_misalignment + 4) % 16;
    const contract::StdcallOutcome outcome =
        contract::probe_stdcall(reinterpret_cast<const void*>(rxns), a, misalignment, 1);
    if (!outcome.error.empty()) ADD_FAILURE() << "stdcall contract broken: " << outcome.error;
    return outcome.result;
#else
    return a.call(rxns);
#endif
}

using decaychain::PerSpecies;

// The usual fixedchain call: amounts and divisors in, rates out, everything else null.
inline PerSpecies species_rates(rxns_fn rxns, const PerSpecies& amounts,
                                const PerSpecies& divisors) {
    PerSpecies rates{};
    decaychain::RxnsCall args;
    args.amounts = amounts.data();
    args.divisors = divisors.data();
    args.rates = rates.data();
    call_rxns(rxns, args);
    return rates;
}

}  // namespace testsupport
