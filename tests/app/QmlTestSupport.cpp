/*
 * Builds QML objects for a test in its own engine and window, finds them by object name and clicks
 * them. Both ways of creating end in create(), which keeps ownership in m_objects and puts visual
 * items into the window; each lookup goes through findAll(). Component errors and engine warnings
 * gather in one list that a test can check at its end. The desktop preferences are shared by the
 * process, so they are reset at both ends of a fixture's life.
 */
#include "QmlTestSupport.h"

#include "ScreenCatalog.h"
#include "platform/DesktopPreferences.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace brimvale::test {

QmlFixture::QmlFixture() {
    DesktopPreferences::shared().setDarkAppearance(false);
    DesktopPreferences::shared().setReduceMotion(false);
    prepareEngine(engine);
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
        for (const auto& error : errors)
            warnings << error.toString();
    });
    window.resize(800, 600);
}

QmlFixture::~QmlFixture() {
    // The objects go first, so none of their bindings reacts to the resets below.
    m_objects.clear();
    DesktopPreferences::shared().setDarkAppearance(false);
    DesktopPreferences::shared().setReduceMotion(false);
}

namespace {

// Walks object children and visual children depth first. An item can be reached both ways, so
// `seen` keeps it from being listed twice.
void collect(QObject* root, const QString& name, QList<QObject*>& out, QSet<QObject*>& seen) {
    if (!root || seen.contains(root))
        return;
    seen.insert(root);
    if (root->objectName() == name)
        out << root;
    for (QObject* child : root->children())
        collect(child, name, out, seen);
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems())
            collect(child, name, out, seen);
}

} // namespace

QList<QObject*> QmlFixture::findAll(const QString& name) const {
    QList<QObject*> out;
    QSet<QObject*> seen;
    collect(window.contentItem(), name, out, seen);
    // A root that is not an item, such as a QtObject, is not in the window's tree and is found
    // only here.
    for (const auto& object : m_objects)
        collect(object.get(), name, out, seen);
    return out;
}

QQuickItem* QmlFixture::item(const QString& name) const {
    for (QObject* object : findAll(name))
        if (auto* found = qobject_cast<QQuickItem*>(object))
            return found;
    ADD_FAILURE() << "no item " << name.toStdString();
    return nullptr;
}

QList<QQuickItem*> QmlFixture::shownItems(const QString& name) const {
    QList<QQuickItem*> out;
    for (QObject* object : findAll(name))
        if (auto* found = qobject_cast<QQuickItem*>(object); found && found->isVisible())
            out << found;
    return out;
}

void QmlFixture::click(QQuickItem* target) {
    // A failed assertion leaves click() only; the calling test carries on.
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isVisible());
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    QCoreApplication::processEvents();
}

QObject* QmlFixture::createFromFile(const QString& qmlFile, const QVariantMap& properties) {
    QQmlComponent component(&engine, QUrl(qmlUrl(qmlFile)));
    return create(component, properties);
}

QObject* QmlFixture::createFromText(const QByteArray& qml, const QVariantMap& properties) {
    QQmlComponent component(&engine);
    // The text is compiled as given; the URL serves as base for relative references and as the
    // file name in errors.
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/Inline.qml")));
    return create(component, properties);
}

QObject* QmlFixture::create(QQmlComponent& component, const QVariantMap& properties) {
    if (component.isError()) {
        for (const auto& error : component.errors())
            warnings << error.toString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        for (const auto& error : component.errors())
            warnings << error.toString();
        return nullptr;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object))
        item->setParentItem(window.contentItem());
    m_objects.emplace_back(object);
    QCoreApplication::processEvents();
    return object;
}

} // namespace brimvale::test
