#pragma once

#include "platform/utf8.hpp"

namespace rxnscheck {

// rxnscheck keeps its command line and every name in UTF-8, on Windows too (where the
// arguments arrive as wide characters); the shared platform library makes paths of it and back.
using platform::path_from_utf8;
using platform::utf8_of;

}  // namespace rxnscheck
