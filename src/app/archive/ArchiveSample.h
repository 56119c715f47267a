#pragma once

#include <QString>
#include <QVariantMap>

class QObject;

namespace brimvale {

// A loaded archive view model over a sample archive in a temporary folder, owned by `owner`, for the
// screenshot tool: "data" (a few chats, runs and a stored iPhone copy), "empty" (no archive yet),
// "missing" (the archive's drive is unplugged), "checking" (a check just started) or "stopped" (a check
// stopped after its first file). Gives the screens' property "vm"; with `withNotices`, also "notices"
// and "updates" (a notice that pauses clearing when `pausing`).
QVariantMap archiveSample(QObject* owner, const QString& state, bool withNotices = false,
                          bool pausing = false);

} // namespace brimvale
