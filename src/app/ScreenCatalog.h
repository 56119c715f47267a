#pragma once

#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

class QObject;
class QQmlEngine;

namespace brimvale {

// The screens that can be rendered without a display, each with sample data, for the screenshot tool
// and the tests. A screen that needs models gets stand-ins made by `sampleData`, owned by `owner`.
struct ScreenSample {
    QString name;
    QString qmlFile; // path of the QML file inside the application's module
    QSize size;
    std::function<QVariantMap(QObject* owner)> sampleData;
};

class ScreenCatalog {
public:
    static const std::vector<ScreenSample>& screens();
    static std::optional<ScreenSample> find(const QString& name);
    static QStringList names();
};

// The resource folder holding the application's QML module, and the URL of one of its files.
QString qmlModuleRoot();
QString qmlUrl(const QString& qmlFile);

// Sets an engine up to find the application's QML module.
void prepareEngine(QQmlEngine& engine);

// Renders a screen in the given appearance to a PNG file. Returns an empty text on success, else what
// went wrong (every QML warning counts as a failure, so that a broken screen never renders silently).
QString renderScreenshot(const ScreenSample& screen, bool dark, const QString& outPath);

} // namespace brimvale
