/*
 * Joins the groups of checks into one list, built once and never changed, so pointers from
 * find_check stay valid.
 */
#include "rxnscheck/checks.hpp"

namespace rxnscheck {

const std::vector<Check>& all_checks() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> all = file_checks();
        for (auto* group :
             {&call_checks, &cell_checks, &range_checks, &side_effect_checks,
              &unused_argument_checks, &changing_cell_checks, &long_run_checks, &race_checks}) {
            for (const Check& c : group()) all.push_back(c);
        }
        return all;
    }();
    return checks;
}

// A name used twice finds the earlier check; an unknown one gives null.
const Check* find_check(const std::string& name) {
    for (const Check& c : all_checks()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

}  // namespace rxnscheck
