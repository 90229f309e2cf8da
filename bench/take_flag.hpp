#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bench {

// The value of --NAME=VALUE (the last one given), taken out of argv before the benchmark
// library sees it; nothing when it is not there.
inline std::optional<std::string> take_flag(int& argc, char** argv, std::string_view name) {
    const std::string prefix = "--" + std::string(name) + "=";
    std::optional<std::string> value;
    int kept = 1;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg.starts_with(prefix)) {
            value = std::string(arg.substr(prefix.size()));
        } else {
            argv[kept++] = argv[a];
        }
    }
    argc = kept;
    return value;
}

}  // namespace bench
