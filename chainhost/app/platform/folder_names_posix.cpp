#include "chainhost/app/platform/folder_names.hpp"

namespace chainhost::platform {

std::string folder_name_problem(const std::filesystem::path&) { return {}; }

}  // namespace chainhost::platform
