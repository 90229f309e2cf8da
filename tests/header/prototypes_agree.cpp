// Compiled as C++: rxns_fn, the declaration of RXNS and RXNS_PARAMETERS are one function type,
// and the header defines nothing a C++ translation unit rejects.
#include <decaychain/rxns.h>

#include <type_traits>

static int32_t RXNS_CALL from_parameters(RXNS_PARAMETERS) {
    (void)host_arg_1, (void)host_arg_2, (void)cell_index_1, (void)cell_index_2;
    (void)cell_index_3, (void)amounts, (void)rates, (void)host_arg_8, (void)host_arg_9;
    (void)divisors, (void)host_constants, (void)grid_extent_3, (void)grid_extent_2;
    (void)grid_extent_1, (void)cell_values;
    return 0;
}

static_assert(std::is_same<decltype(&RXNS), rxns_fn>::value,
              "the declaration of RXNS differs from rxns_fn");
static_assert(std::is_same<decltype(&from_parameters), rxns_fn>::value,
              "RXNS_PARAMETERS differs from rxns_fn");

extern "C" int prototypes_agree_cxx() {
    return from_parameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
