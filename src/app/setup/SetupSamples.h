#pragma once

#include "ScreenCatalog.h"

#include <QVariantMap>
#include <vector>

namespace brimvale {

// The wizard's stages in each of their states, with sample data, for the screenshot tool and the tests.
std::vector<ScreenSample> setupScreenSamples();
// The initial properties of a wizard screen that takes the wizard: one frozen on the checks step.
QVariantMap setupStandIn(QObject* owner);

} // namespace brimvale
