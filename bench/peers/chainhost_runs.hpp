#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// chainhost as its users run it: `chainhost run` on a scenario file, timed from outside, and
// `chainhost verify` on the same file for its accuracy. Only the command line and the scenario
// format are relied on.
namespace peers {

struct ChainhostRun {
    double seconds = 0;  // wall time of `chainhost run --threads 1`, start-up and files included
    double largest_error = 0;  // as `chainhost verify` prints it (three significant digits)
};

// chainhost could not run the scenario; `rejected` when it refused the scenario itself (exit
// status 2), as a chainhost without a field the scenario uses does.
class ChainhostError : public std::runtime_error {
   public:
    ChainhostError(const std::string& message, bool rejected)
        : std::runtime_error(message), rejected_(rejected) {}
    bool rejected() const { return rejected_; }

   private:
    bool rejected_;
};

class ChainhostRunner {
   public:
    // `chainhost` is the program; scenario files and outputs go under `work_folder`.
    ChainhostRunner(std::filesystem::path chainhost, std::filesystem::path work_folder);

    // Writes the scenario as `name`.json, runs it once on one worker and verifies it once.
    // The verification's floor is the scenario's atol / rtol.
    ChainhostRun run(const std::string& name, const nlohmann::json& scenario) const;

   private:
    std::filesystem::path chainhost_, work_;
};

}  // namespace peers
