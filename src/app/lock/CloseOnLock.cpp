#include "lock/CloseOnLock.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QWindow>

namespace brimvale {

namespace {

// Popups hang off the item that declared them (object parents) and show in the window's overlay
// (visual parents): both trees are walked.
void collectPopups(QObject* object, QSet<QObject*>& seen, QList<QPointer<QObject>>& popups) {
    if (object == nullptr || seen.contains(object))
        return;
    seen.insert(object);
    if (object->inherits("QQuickPopup"))
        popups << object;
    for (QObject* child : object->children())
        collectPopups(child, seen, popups);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems())
            collectPopups(child, seen, popups);
}

bool hasMethod(const QObject* object, const char* signature) {
    return object->metaObject()->indexOfMethod(signature) >= 0;
}

} // namespace

void closeOpenPopups() {
    QList<QPointer<QObject>> popups;
    QSet<QObject*> seen;
    QList<QPointer<QWindow>> dialogs;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
            collectPopups(quick, seen, popups);
            collectPopups(quick->contentItem(), seen, popups);
        }
        if (window->isVisible() && window->type() == Qt::Dialog)
            dialogs << window;
    }
    for (const QPointer<QObject>& popup : popups) {
        if (!popup || !popup->property("visible").toBool())
            continue;
        if (hasMethod(popup, "reject()"))
            QMetaObject::invokeMethod(popup, "reject");
        if (popup && popup->property("visible").toBool())
            QMetaObject::invokeMethod(popup, "close");
    }
    for (const QPointer<QWindow>& dialog : dialogs)
        if (dialog && dialog->isVisible())
            dialog->close();
    // The file dialogs and alerts: rejected, so they answer "cancelled" (a desktop's own file chooser,
    // which is no window of Qt's, goes with its dialog).
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QList<QPointer<QDialog>> panels;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QDialog*>(widget); panel && panel->isVisible())
                panels << panel;
        for (const QPointer<QDialog>& panel : panels)
            if (panel)
                panel->reject();
    }
}

} // namespace brimvale
