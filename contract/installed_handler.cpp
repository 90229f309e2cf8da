/*
 * Ties a process-wide fault handler to the life of an object: the constructor installs it, the
 * destructor takes it out. On Windows that is one vectored handler. Elsewhere the constructor
 * records the current action of up to four signals, publishes the object in g_installed and only
 * then installs the handler; when that handler declines a signal, pass_on finds the object there
 * by handler address and follows the recorded action. Objects that share a signal have to end in
 * reverse order of creation, since each puts back the action it found.
 */
#include "contract/installed_handler.hpp"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace contract {

#ifdef _WIN32

InstalledVectoredHandler::InstalledVectoredHandler(PVECTORED_EXCEPTION_HANDLER handler)
    : handle_(AddVectoredExceptionHandler(1, handler)) {
    if (!handle_) throw std::runtime_error("cannot install a vectored exception handler");
}

InstalledVectoredHandler::~InstalledVectoredHandler() { RemoveVectoredExceptionHandler(handle_); }

#else
// Named apart from the other handlers' helpers, with which it may share a unity source.
namespace {
namespace installed {

// The objects alive, which pass_on finds by their handler: a handler has no other way to reach
// the actions it replaced. Published only once their actions before are recorded.
constexpr std::size_t kMostInstalled = 8;
std::atomic<const InstalledSignalHandler*> g_installed[kMostInstalled]{};
// pass_on reads the table inside a signal handler, where waiting for a lock held by the
// interrupted thread would never end.
static_assert(std::atomic<const InstalledSignalHandler*>::is_always_lock_free);

// The kernel's own report of the instruction the thread was running: on return it runs again.
bool instruction_fault(int signal_number, const siginfo_t* info) {
    const bool fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
                       signal_number == SIGILL || signal_number == SIGFPE;
    // A positive si_code comes from the kernel; kill() gives 0 and tgkill() a negative one. A
    // SIGSEGV sent by kill() is therefore no instruction fault, and pass_on has to raise it again,
    // as no instruction would repeat it.
    return fault && info && info->si_code > 0;
}

// For these pass_on does nothing: putting the default action back just to raise a signal without
// effect would remove the handler for later ones.
bool ignored_by_default(int signal_number) {
    return signal_number == SIGCHLD || signal_number == SIGURG || signal_number == SIGWINCH ||
           signal_number == SIGCONT;
}

}  // namespace installed
}  // namespace

InstalledSignalHandler::InstalledSignalHandler(Handler handler, std::initializer_list<int> signals,
                                               int flags)
    : handler_(handler) {
    if (signals.size() > kMostSignals)
        throw std::length_error("InstalledSignalHandler takes at most 4 signals");
    // This first pass only records, so a throw before the second one leaves the signals' actions
    // as they were.
    for (const int signal_number : signals) {
        signal_[count_] = signal_number;
        if (sigaction(signal_number, nullptr, &previous_[count_]) != 0)
            throw std::system_error(errno, std::generic_category(), "sigaction");
        ++count_;
    }
    std::size_t slot = installed::kMostInstalled;
    for (std::size_t n = 0; n < installed::kMostInstalled; ++n) {
        const InstalledSignalHandler* other = installed::g_installed[n].load();
        if (other && other->handler_ == handler)
            throw std::logic_error("one InstalledSignalHandler at a time per handler");
    }
    for (std::size_t n = 0; n < installed::kMostInstalled && slot == installed::kMostInstalled;
         ++n) {
        const InstalledSignalHandler* empty = nullptr;
        // A failed exchange writes the occupant into `empty`, hence a fresh null each turn.
        if (installed::g_installed[n].compare_exchange_strong(empty, this)) slot = n;
    }
    if (slot == installed::kMostInstalled)
        throw std::length_error("more than 8 InstalledSignalHandlers at once");
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&action.sa_mask);
    for (std::size_t n = 0; n < count_; ++n) {
        if (sigaction(signal_[n], &action, nullptr) != 0) {
            // Saved first, as the calls that undo may overwrite errno. If the third signal fails,
            // n is 2 and the loop restores entries 1 and 0.
            const int error = errno;
            while (n-- > 0) sigaction(signal_[n], &previous_[n], nullptr);
            installed::g_installed[slot] = nullptr;
            throw std::system_error(error, std::generic_category(), "sigaction");
        }
    }
}

InstalledSignalHandler::~InstalledSignalHandler() {
    // The actions go back before the slot is cleared, so a handler entered before that can still
    // find this object.
    for (std::size_t n = count_; n-- > 0;) sigaction(signal_[n], &previous_[n], nullptr);
    for (std::atomic<const InstalledSignalHandler*>& slot : installed::g_installed) {
        const InstalledSignalHandler* self = this;
        slot.compare_exchange_strong(self, nullptr);
    }
}

const struct sigaction* InstalledSignalHandler::previous_for(int signal_number) const {
    for (std::size_t n = 0; n < count_; ++n) {
        if (signal_[n] == signal_number) return &previous_[n];
    }
    return nullptr;
}

void InstalledSignalHandler::pass_on(Handler handler, int signal_number, siginfo_t* info,
                                     void* context) {
    struct sigaction fallback {};  // none found (the object is gone): the default action
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    const struct sigaction* previous = &fallback;
    for (const std::atomic<const InstalledSignalHandler*>& slot : installed::g_installed) {
        const InstalledSignalHandler* object = slot.load();
        if (object && object->handler_ == handler) {
            if (const struct sigaction* found = object->previous_for(signal_number))
                previous = found;
            break;
        }
    }
    // The flag tells which of the two handler fields is valid; they may share storage.
    if (previous->sa_flags & SA_SIGINFO) {
        previous->sa_sigaction(signal_number, info, context);
    } else if (previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
        previous->sa_handler(signal_number);
    } else if (installed::instruction_fault(signal_number, info)) {
        sigaction(signal_number, previous, nullptr);
    } else if (previous->sa_handler == SIG_DFL && !installed::ignored_by_default(signal_number)) {
        // Blocked while this handler runs: taken under the action put back once it returns.
        sigaction(signal_number, previous, nullptr);
        raise(signal_number);
    }
}
#endif

}  // namespace contract
