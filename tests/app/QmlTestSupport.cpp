#include "QmlTestSupport.h"

#include "ScreenCatalog.h"
#include "platform/DesktopPreferences.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>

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
    m_objects.clear();
    DesktopPreferences::shared().setDarkAppearance(false);
    DesktopPreferences::shared().setReduceMotion(false);
}

QObject* QmlFixture::createFromFile(const QString& qmlFile, const QVariantMap& properties) {
    QQmlComponent component(&engine, QUrl(qmlUrl(qmlFile)));
    return create(component, properties);
}

QObject* QmlFixture::createFromText(const QByteArray& qml, const QVariantMap& properties) {
    QQmlComponent component(&engine);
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
