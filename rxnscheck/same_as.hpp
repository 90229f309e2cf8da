#pragma once

#include <string>
#include <vector>

#include "rxnscheck/check.hpp"

namespace rxnscheck {

// Regression comparison: the rates a plug-in gives for every generated input, compared bit
// for bit with another plug-in's (a rebuild, the Windows build, an older release) or with a
// rates file one of them wrote, perhaps on another platform.

// What the comparison runs: the plug-in and how rxnscheck was asked to hold it.
struct RatesRequest {
    std::string plugin;             // as given, UTF-8
    std::string model;              // fixed, cell or any
    std::vector<double> constants;  // --constants, if given
    double timeout = 60;            // seconds each child may take
};

// --write-rates FILE: the plug-in's rates, computed in a child process, written to FILE whole
// or not at all. 0 when written, 2 when they could not be computed or written.
int write_rates(const RatesRequest& request, const std::string& file);

// --same-as REFERENCE: a rates file (what --write-rates writes), whose calls the plug-in is
// run on, or another plug-in, whose rates for the generated calls are computed in a child of
// its own. Prints PASS or FAIL and the first calls that
// differ; 0 when every bit is the same, 1 when any differs, 2 when a side cannot be had.
int same_as(const RatesRequest& request, const std::string& reference);

// The child side (--rates-to FILE [--rates-calls RATES]): computes the plug-in's rates here,
// for the calls of the rates file RATES or else the generated ones, and writes them to FILE.
int compute_rates_into(const Target& target, const std::string& file, const std::string& calls_of);

}  // namespace rxnscheck
