#pragma once

#include <QString>
#include <QVariantMap>

class QObject;

namespace brimvale {

class SyncSheetViewModel;

// The sync sheet with sample data, for the screenshot tool and the screen's tests: a model in one of the
// named states ("start", "devices", "password", "backing-up", "folder", "result", "all-rows") and a stand-in
// for the archive model's folders, all owned by `owner`.
class SyncSheetSample {
public:
    static QVariantMap make(QObject* owner, const QString& state);
    static void fill(SyncSheetViewModel& model, const QString& state);
};

} // namespace brimvale
