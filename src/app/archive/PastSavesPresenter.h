#pragma once

#include "core/model/Models.h"
#include "theme/Theme.h"

#include <QString>

namespace brimvale {

// How the past saves list draws a run: its status symbol and colour, and a one-line description.
namespace PastSavesPresenter {

QString symbol(dunmere::RunStatus status);
Theme::Colour colour(dunmere::RunStatus status);
QString describe(const dunmere::ImportRunSummary& run);
// The run's start as a long date with a short time.
QString startedText(const dunmere::ImportRunSummary& run);

} // namespace PastSavesPresenter

} // namespace brimvale
