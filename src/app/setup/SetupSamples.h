#pragma once

#include "ScreenCatalog.h"

#include <vector>

namespace brimvale {

// The wizard's stages in each of their states, with sample data, for the screenshot tool and the tests.
std::vector<ScreenSample> setupScreenSamples();

} // namespace brimvale
