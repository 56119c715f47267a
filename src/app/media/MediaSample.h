#pragma once

#include <QString>
#include <QVariantMap>

class QObject;

namespace brimvale {

// Sample data for the media screens' screenshots: a small real archive in a private temporary folder
// (removed with `owner`) whose photos are real pictures, an archive view model over it, and the
// browser's model. `state` picks "all", "chat", "empty-search", or a preview of "photo", "video" or
// "document".
QVariantMap mediaSample(QObject* owner, const QString& state);

} // namespace brimvale
