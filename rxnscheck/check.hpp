#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chain/chain_constants.hpp"

namespace rxnscheck {

// What kind of plug-in is being validated, which decides which checks apply and whether its
// rates can be held to the rate law.
enum class Model { fixed, cell, any };

enum class Status { pass, fail, warn, skip };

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

struct Check {
    const char* name;
    const char* catches;    // one line for --list
    bool fixed, cell, any;  // the models it applies to
    Outcome (*run)(const Target&);
    // The check's finding is what the plug-in writes to stdout or stderr while it runs, which
    // only the parent of the check's process can see (so --in-process cannot run it).
    bool judges_output = false;
    // Likewise for what appears in the check process's working folder (empty at its start).
    bool judges_files = false;

    bool applies_to(Model m) const {
        return m == Model::fixed ? fixed : m == Model::cell ? cell : any;
    }
};

// Every check, in the order they run and are reported.
const std::vector<Check>& all_checks();
const Check* find_check(const std::string& name);

// Raised by the load check when the file cannot be loaded at all (exit status 2).
struct Unloadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace rxnscheck
