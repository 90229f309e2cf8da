#pragma once

#include <cstddef>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace contract {

#ifdef _WIN32
// A vectored exception handler, first in line, for this object's life. It sees an exception
// before any frame-based handler or unhandled-exception filter; one it returns
// EXCEPTION_CONTINUE_SEARCH for goes on to them as if it had never been installed.
class InstalledVectoredHandler {
   public:
    explicit InstalledVectoredHandler(PVECTORED_EXCEPTION_HANDLER handler);
    ~InstalledVectoredHandler();
    InstalledVectoredHandler(const InstalledVectoredHandler&) = delete;
    InstalledVectoredHandler& operator=(const InstalledVectoredHandler&) = delete;

   private:
    PVOID handle_;
};
#else
// An SA_SIGINFO handler of some signals for this object's life; the actions that were there
// before are put back when it ends. A signal the handler does not own goes on to the action
// before through pass_on(), so that the handler is as if never installed for it.
class InstalledSignalHandler {
   public:
    using Handler = void (*)(int, siginfo_t*, void*);

    // `flags` are added to SA_SIGINFO; nothing is blocked while the handler runs but the
    // signal itself. One object at a time per handler.
    InstalledSignalHandler(Handler handler, std::initializer_list<int> signals, int flags);
    ~InstalledSignalHandler();
    InstalledSignalHandler(const InstalledSignalHandler&) = delete;
    InstalledSignalHandler& operator=(const InstalledSignalHandler&) = delete;

    // From inside `handler`: does with the signal what the action before would have done. An
    // SA_SIGINFO or plain handler is called. The default action or ignoring: for a fault of
    // the instruction, that action is put back and the instruction, run again on return,
    // meets it (a fault cannot be ignored: it ends the process); a signal that is ignored, or
    // by default ignored, is over; any other is raised again under the action put back.
    // Async-signal-safe.
    static void pass_on(Handler handler, int signal_number, siginfo_t* info, void* context);

   private:
    static constexpr std::size_t kMostSignals = 4;
    Handler handler_;
    std::size_t count_ = 0;
    int signal_[kMostSignals]{};
    struct sigaction previous_[kMostSignals] {};

    const struct sigaction* previous_for(int signal_number) const;
};
#endif

}  // namespace contract
