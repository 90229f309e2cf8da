#pragma once

#include <string>
#include <string_view>

namespace decaychain {

// The release this program belongs to, "major.minor.patch".
std::string_view build_version();

// The commit it was built from: an abbreviated hash, with "-dirty" when the tree had changes
// not committed, or "unknown" when it was not built from a git checkout.
std::string_view build_commit();

// What `PROGRAM --version` prints: "chainhost 0.1.0 (commit 0123456789ab)".
std::string version_line(std::string_view program);

}  // namespace decaychain
