#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/chain_constants.hpp"

namespace rxnscheck {

// What kind of plug-in is being validated, which decides which checks apply and whether its
// rates can be held to the rate law.
enum class Model { fixed, cell, any };

enum class Status { pass, fail, warn, skip };

// The word a status is reported by, and written by a check's process for its parent.
inline const char* status_word(Status s) {
    switch (s) {
        case Status::pass:
            return "PASS";
        case Status::fail:
            return "FAIL";
        case Status::warn:
            return "WARN";
        case Status::skip:
            return "SKIP";
    }
    return "FAIL";
}

struct Outcome {
    Status status = Status::pass;
    std::string detail;  // what was seen: inputs, expected and returned bits, the argument
};

inline Outcome pass() { return {}; }
inline Outcome fail(std::string what) { return {Status::fail, std::move(what)}; }
inline Outcome warn(std::string what) { return {Status::warn, std::move(what)}; }
inline Outcome skip(std::string why) { return {Status::skip, std::move(why)}; }

// The plug-in under test and what it is held to.
struct Target {
    std::filesystem::path plugin;
    Model model = Model::any;
    chain::ChainConstants constants{};  // fixed: the built-in set the rates must follow
    std::uint64_t seed = 0;             // draws the inputs of the checks that sample at random
    std::filesystem::path replay_out;   // where a check writes its first failing call, if set
};

// A set of models.
class Models {
   public:
    constexpr Models(std::initializer_list<Model> models) {
        for (Model m : models) bits_ |= bit(m);
    }
    constexpr bool contains(Model m) const { return (bits_ & bit(m)) != 0; }

   private:
    static constexpr unsigned bit(Model m) { return 1u << static_cast<unsigned>(m); }
    unsigned bits_ = 0;
};

inline constexpr Models kEveryModel{Model::fixed, Model::cell, Model::any};

struct Check {
    const char* name;
    const char* catches;  // one line for --list
    Models models;        // the models it applies to
    Outcome (*run)(const Target&);
    // The check's finding is what the plug-in writes to stdout or stderr while it runs, which
    // only the parent of the check's process can see (so --in-process cannot run it).
    bool judges_output = false;
    // Likewise for what appears in the check process's working folder (empty at its start).
    bool judges_files = false;

    bool applies_to(Model m) const { return models.contains(m); }
};

// Every check, in the order they run and are reported.
const std::vector<Check>& all_checks();
const Check* find_check(const std::string& name);

// Raised by the load check when the file cannot be loaded at all (exit status 2).
struct Unloadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace rxnscheck
