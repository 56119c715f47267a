#pragma once

#include <QString>
#include <QVariantMap>

class QObject;

namespace brimvale {

// Sample lock models for the screenshot tool, owned by `owner`, with nothing stored on disk and no
// code service. `state`: "locked", "saving", "unreadable", "reset" (the lock screen), "on", "off"
// (the Lock tab), "email", "code", "password", "identity" (the lock form). Gives the properties
// "model", "settings" and "form" of the lock's previews.
QVariantMap lockSample(QObject* owner, const QString& state);

} // namespace brimvale
