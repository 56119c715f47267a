#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace brimvale::test {

// One engine set up like the application's, collecting every QML warning instead of printing it, and
// an offscreen window to put visual items in. Resets the desktop preferences to light with motion on.
class QmlFixture {
public:
    QmlFixture();
    ~QmlFixture();

    // Creates an object from a QML file of the application's module ("qml/theme/Avatar.qml") or from
    // QML text; visual items go into the window. Component errors are added to `warnings`.
    QObject* createFromFile(const QString& qmlFile, const QVariantMap& properties = {});
    QObject* createFromText(const QByteArray& qml, const QVariantMap& properties = {});

    // Every object of that name in the window's item tree, popups included, found through both visual
    // and object parents.
    QList<QObject*> findAll(const QString& name) const;
    // The first item of that name (a test failure when there is none), and those of them on screen.
    class QQuickItem* item(const QString& name) const;
    QList<class QQuickItem*> shownItems(const QString& name) const;
    // Clicks an item's centre with the left button.
    void click(class QQuickItem* target);

    QQmlEngine engine;
    QQuickWindow window;
    QStringList warnings;

private:
    QObject* create(class QQmlComponent& component, const QVariantMap& properties);
    std::vector<std::unique_ptr<QObject>> m_objects;
};

} // namespace brimvale::test
