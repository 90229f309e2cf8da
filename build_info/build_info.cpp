/*
 * Turns the build's version and commit macros into string views, and joins both after a program's
 * name to make the version line.
 */
#include "decaychain/build_info.hpp"

#include "build_commit.hpp"

namespace decaychain {

std::string_view build_version() { return DECAYCHAIN_BUILD_VERSION; }

std::string_view build_commit() { return DECAYCHAIN_BUILD_COMMIT; }

std::string version_line(std::string_view program) {
    std::string line(program);
    line.append(" ").append(build_version()).append(" (commit ").append(build_commit()).append(")");
    return line;
}

}  // namespace decaychain
