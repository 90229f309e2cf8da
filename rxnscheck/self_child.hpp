#pragma once

#include <string>
#include <vector>

// What rxnscheck gives a child process of its own (a check's, a rates computation's).
namespace rxnscheck {

// A stem for the files of one child process in the temporary folder that no other rxnscheck
// running at the same time uses: PREFIX, this process's id and a serial number.
std::string child_stem(const std::string& prefix);

// "--constants" and each constant in all 17 digits, which the child reads back as the same
// doubles; nothing when there are none.
std::vector<std::string> constants_arguments(const std::vector<double>& constants);

}  // namespace rxnscheck
