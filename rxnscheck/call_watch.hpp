#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chain/cell_values.hpp"
#include "rxns_call/rxns_call.hpp"
#include "rxnscheck/generated_inputs.hpp"

namespace rxnscheck {

// What rxnscheck watches around every call a check makes (call_plugin does it):
// - which call is in progress, written before the call into a file the parent created, so
//   that when a check's process hangs and is killed the parent can name the call it hung in;
// - whether the call left MXCSR or the x87 control word other than it found them (they are
//   put back at once, so that later arithmetic is not done in the plug-in's mode);
// - which inputs an earlier check hung on, so that later checks skip them.

// The inputs of a call as the child saw them: amounts, divisors and, when given, the cell.
struct WatchedCall {
    PerSpecies amounts{}, divisors{};
    bool has_cell = false;
    chain::CellIndex cell{};
};
std::string describe(const WatchedCall& c);

// Parent: makes the file a child writes its breadcrumbs into (every slot idle), and reads the
// call a killed child was in, if any.
void create_breadcrumbs(const std::filesystem::path& file);
std::optional<WatchedCall> call_in_progress(const std::filesystem::path& file);

// Child: from now on every call leaves a breadcrumb in `file` (a file create_breadcrumbs made).
void open_breadcrumbs(const std::filesystem::path& file);

struct BreadcrumbSlot;

// call_plugin's side: the breadcrumb before the call and the control words around it.
class CallWatch {
   public:
    explicit CallWatch(const decaychain::RxnsCall& call);
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

   private:
    const decaychain::RxnsCall& call_;
    BreadcrumbSlot* slot_;
    std::uint32_t mxcsr_;
    std::uint16_t x87_;
};

// The first call since the last take that changed the control words, described with its
// inputs and the words before and after; empty when none did.
std::string take_fp_change();

// Inputs that hung in an earlier check. A later check skips every input that holds the same
// kind of special value (zero, subnormal, infinite, NaN) in the same place as a hung input
// did, or, where the hung input held none, exactly its bits: a plug-in that hangs on a zero
// divisor hangs on every zero divisor, and one timeout is enough to say so.
void skip_inputs_like(const WatchedCall& hung);
std::vector<CallInputs> without_hung_inputs(std::vector<CallInputs> cases);
bool is_like_hung_input(const PerSpecies& amounts, const PerSpecies& divisors);
// How many inputs the checks left out since the last take, and a note saying so.
std::string take_skipped_note();

// A hung call as one command-line word and back (the parent passes it to later children).
std::string encode(const WatchedCall& c);
std::optional<WatchedCall> decode(const std::string& word);

}  // namespace rxnscheck
