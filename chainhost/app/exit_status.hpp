#pragma once

namespace chainhost {

// chainhost's exit statuses.
enum ExitStatus : int {
    kSuccess = 0,
    kVerifyFailed = 1,  // an error against the analytic solution exceeds the tolerance
    kBadInput = 2,      // usage, scenario, plug-in or output folder; nothing was written
    kRunFailed = 3,     // integrating or writing failed; no output was left half-written
};

}  // namespace chainhost
