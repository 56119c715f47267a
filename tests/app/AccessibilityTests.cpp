#include "ScreenCatalog.h"
#include "media/ThumbnailLoader.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

using brimvale::ScreenCatalog;

// What a screen reader gets of one screen of the catalogue, loaded offscreen as the screenshots are,
// with the accessibility layer switched on (as a screen reader does), so that controls give their roles
// and names.
class ScreenReaderView {
public:
    explicit ScreenReaderView(const brimvale::ScreenSample& screen) {
        brimvale::prepareEngine(m_engine);
        m_engine.setOutputWarningsToStandardError(false);
        QQmlComponent component(&m_engine, QUrl(brimvale::qmlUrl(screen.qmlFile)));
        m_object.reset(component.createWithInitialProperties(screen.sampleData ? screen.sampleData(&m_owner)
                                                                               : QVariantMap()));
        m_root = qobject_cast<QQuickItem*>(m_object.get());
        if (!m_root)
            return;
        m_window.resize(screen.size);
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(screen.size);
        m_window.show();
        QCoreApplication::processEvents();
        brimvale::ThumbnailLoader::shared().waitForIdle();
        // Offscreen there is no accessibility bridge to switch the layer on: told so, the controls take
        // their roles.
        QAccessible::setActive(true);
        QCoreApplication::processEvents();
    }
    ~ScreenReaderView() { QAccessible::setActive(false); }

    bool loaded() const { return m_root != nullptr; }
    QQuickWindow& window() { return m_window; }

private:
    QQmlEngine m_engine;
    QObject m_owner;
    QQuickWindow m_window;
    std::unique_ptr<QObject> m_object;
    QQuickItem* m_root = nullptr;
};

// Whether an item is drawn at all: shown, not faded out, and not inside a clipping item of no size.
bool drawn(const QQuickItem* item) {
    if (!item->isVisible())
        return false;
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->opacity() <= 0.01)
            return false;
        if (at->clip() && (at->width() <= 0 || at->height() <= 0))
            return false;
    }
    return true;
}

// The Accessible attached object of an item, where the item has one.
const QObject* accessibleAttached(const QQuickItem* item) {
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    }
    return nullptr;
}

QString spoken(const QString& text) {
    return text.simplified();
}

// The name a screen reader reads for an item: its accessible name; a button without one is read by its
// text (as the desktop bridge does; offscreen, buttons are left nameless). Qt reports no name at all for a
// password field, whatever it is given: such a field is read by its description.
QString readName(const QQuickItem* item) {
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(item))) {
        if (const QString name = spoken(iface->text(QAccessible::Name)); !name.isEmpty())
            return name;
        if (iface->state().passwordEdit)
            return spoken(iface->text(QAccessible::Description));
    }
    if (item->inherits("QQuickAbstractButton"))
        return spoken(item->property("text").toString());
    return {};
}

// Whether a name reads a drawn text: it holds the whole text, or, for a text cut in the middle ("…"),
// every part the cut left, in order (a cut text is read whole).
bool holds(const QString& name, const QString& words) {
    qsizetype from = 0;
    for (const QString& part : words.split(QChar(0x2026), Qt::SkipEmptyParts)) {
        from = name.indexOf(part.trimmed(), from);
        if (from < 0)
            return false;
    }
    return !name.isEmpty();
}

// A text is read when it, or an item around it, is in the accessibility tree with a name that holds the
// whole text; or when an item around it is left out of the tree on purpose (a symbol drawn with the icon
// font, a picture's decoration).
bool readOrLeftOut(const QQuickItem* text) {
    const QString words = spoken(text->property("text").toString());
    for (const QQuickItem* at = text; at; at = at->parentItem()) {
        if (const QObject* attached = accessibleAttached(at);
            attached && attached->property("ignored").toBool())
            return true;
        if (holds(readName(at), words))
            return true;
        if (QAccessibleInterface* iface =
                QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(at))) {
            if (holds(spoken(iface->text(QAccessible::Description)), words))
                return true;
        }
    }
    return false;
}

void unreadTexts(const QQuickItem* item, QStringList& out) {
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickText") && drawn(item) && !spoken(item->property("text").toString()).isEmpty() &&
        !readOrLeftOut(item))
        out << QStringLiteral("text \"%1\" (%2)")
                   .arg(spoken(item->property("text").toString()), item->objectName());
    for (const QQuickItem* child : item->childItems())
        unreadTexts(child, out);
}

bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::SpinBox:
        return true;
    default:
        return false;
    }
}

// Walks the tree a screen reader gets: controls without a name, and items it is told are shown that draw
// nothing.
void walkTree(QAccessibleInterface* iface, QStringList& out, int depth = 0) {
    if (depth > 200)
        return;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child)
            continue;
        auto* item = qobject_cast<QQuickItem*>(child->object());
        const bool announced = !child->state().invisible;
        if (item && announced && !drawn(item))
            out << QStringLiteral("announced but not drawn: \"%1\" (%2)")
                       .arg(child->text(QAccessible::Name), item->objectName());
        // A combo box's text field is read by the box's name.
        const bool insideComboBox =
            item && item->parentItem() && item->parentItem()->inherits("QQuickComboBox");
        if (announced && isControl(child->role()) && !insideComboBox &&
            (item ? readName(item) : child->text(QAccessible::Name)).isEmpty())
            out << QStringLiteral("control without a name (%1, role %2)")
                       .arg(item ? item->objectName() : QString(), QString::number(child->role()));
        walkTree(child, out, depth + 1);
    }
}

// Every text a user reads on a screen is read out by a screen reader, every control has its name, and
// nothing that is not drawn is announced; over every screen of the catalogue in its sample state.
TEST(Accessibility, EveryScreenIsReadAsItIsDrawn) {
    for (const auto& screen : ScreenCatalog::screens()) {
        SCOPED_TRACE(screen.name.toStdString());
        ScreenReaderView view(screen);
        ASSERT_TRUE(view.loaded());
        QStringList problems;
        unreadTexts(view.window().contentItem(), problems);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view.window());
        ASSERT_NE(root, nullptr);
        walkTree(root, problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
