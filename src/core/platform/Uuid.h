#pragma once

#include <string>

namespace dunmere::platform {

// A fresh random (version 4) UUID in its standard 36-character upper-case text form.
std::string makeUUID();

} // namespace dunmere::platform
