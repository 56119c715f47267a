#pragma once

#include <QVariantMap>

class QObject;

namespace brimvale {

// Sample models for the notice bar and the update banner, owned by `owner`: a notice in force (with its
// link and its fixed build) when `withNotice`, and a scheduled update offered in the banner when
// `withUpdate`. Gives the preview's properties "center" and "updates".
QVariantMap updatesSample(QObject* owner, bool withNotice, bool withUpdate);

// The updater window's content offering a build.
QVariantMap updaterPanelSample();

} // namespace brimvale
