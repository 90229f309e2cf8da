/* A host may define RXNS_CALL and RXNS_EXPORT itself; the header keeps what it finds. */
#define RXNS_EXPORT
#define RXNS_CALL
#include <decaychain/rxns.h>

/* On 32-bit Windows the header's own RXNS_CALL is __stdcall, and a pointer to a function of
 * the C convention would not match: the build fails there if the definition were replaced. */
typedef int32_t (*plain_fn)(RXNS_PARAMETERS);
enum { calling_convention_kept = _Generic((rxns_fn)0, plain_fn : 1) };

int overridable_macros(void) { return calling_convention_kept; }
