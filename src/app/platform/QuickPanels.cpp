/*
 * Asks each question with a Qt Quick dialog built from QML text at run time. The public methods
 * turn a request into initial properties and pass them to openDialog, which creates the dialog,
 * ties its answered signal to an AnswerRelay and opens it. The relay calls the callback once and
 * then schedules the dialog's deletion. For the two file questions, the chosen URL passes through
 * localPath before it reaches the caller.
 */
#include "platform/QuickPanels.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>

namespace brimvale {

namespace {

// Receives a dialog's answer (the QML signal `answered(bool accepted, string path)`) once.
class AnswerRelay : public QObject {
    Q_OBJECT
public:
    // The relay is a child of the dialog, so deleting the dialog deletes it too.
    AnswerRelay(QObject* dialog, std::function<void(bool, QString)> done)
        : QObject(dialog), m_done(std::move(done)) {}

public slots:
    void answered(bool accepted, const QString& path) {
        if (!m_done)
            return;
        // The callback is taken out and the member cleared before the call, because a moved-from
        // std::function has no specified state. A second signal, even one raised inside the
        // callback, then finds nothing to call.
        auto done = std::move(m_done);
        m_done = nullptr;
        done(accepted, path);
        // The dialog is still emitting its signal here, so its deletion waits for the event loop.
        parent()->deleteLater();
    }

private:
    std::function<void(bool, QString)> m_done;
};

// Every dialog text must declare answered with the same two parameters, since openDialog connects
// to it by that signature.
constexpr auto kFolderDialog = R"(
import QtQuick
import QtQuick.Dialogs
FolderDialog {
    signal answered(bool accepted, string path)
    onAccepted: answered(true, selectedFolder.toString())
    onRejected: answered(false, "")
}
)";

constexpr auto kSaveDialog = R"(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    fileMode: FileDialog.SaveFile
    signal answered(bool accepted, string path)
    onAccepted: answered(true, selectedFile.toString())
    onRejected: answered(false, "")
}
)";

constexpr auto kAlert = R"(
import QtQuick
import QtQuick.Dialogs
MessageDialog {
    buttons: MessageDialog.Ok | MessageDialog.Cancel
    signal answered(bool accepted, string path)
    onAccepted: answered(true, "")
    onRejected: answered(false, "")
}
)";

// Creates a dialog from QML text, opens it and hands its answer to `done`; the dialog is deleted
// afterwards. Without an engine, or when the dialog cannot be made, the answer is a cancel.
void openDialog(QQmlEngine* engine, const char* qml, const QVariantMap& properties,
                std::function<void(bool, QString)> done) {
    // Here, and when creation fails, done runs before openDialog returns; otherwise it runs when
    // the dialog signals its answer.
    if (!engine) {
        done(false, {});
        return;
    }
    QQmlComponent component(engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/Brimvale/platform/Panel.qml")));
    QObject* dialog = component.createWithInitialProperties(properties);
    if (!dialog) {
        done(false, {});
        return;
    }
    auto* relay = new AnswerRelay(dialog, std::move(done));
    // The signal exists only in QML, so no C++ member pointer can name it; the string form matches
    // QML's string type to QString.
    QObject::connect(dialog, SIGNAL(answered(bool, QString)), relay, SLOT(answered(bool, QString)));
    QMetaObject::invokeMethod(dialog, "open");
}

std::optional<QString> localPath(bool accepted, const QString& url) {
    if (!accepted)
        return std::nullopt;
    const QString path = QUrl(url).toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

void QuickPanels::chooseFolder(const FolderRequest& request,
                               std::function<void(std::optional<QString>)> done) {
    QVariantMap properties{
        {QStringLiteral("acceptLabel"), request.prompt},
        {QStringLiteral("title"), request.message.isEmpty() ? request.prompt : request.message}};
    // Without a start folder the property is left unset, so the dialog chooses where to begin.
    if (!request.startFolder.isEmpty())
        properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(request.startFolder));
    openDialog(
        m_engine, kFolderDialog, properties,
        [done = std::move(done)](bool accepted, const QString& url) { done(localPath(accepted, url)); });
}

void QuickPanels::chooseSaveFile(const SaveRequest& request,
                                 std::function<void(std::optional<QString>)> done) {
    // The type name "JSON" and extension "json" give the filter "JSON (*.json)", and a name typed
    // without an extension gets the suffix "json".
    const QVariantMap properties{
        {QStringLiteral("title"), request.message},
        {QStringLiteral("selectedFile"), QUrl::fromLocalFile(request.fileName)},
        {QStringLiteral("defaultSuffix"), request.typeExtension},
        {QStringLiteral("nameFilters"),
         QStringList{QStringLiteral("%1 (*.%2)").arg(request.typeName, request.typeExtension)}},
    };
    openDialog(
        m_engine, kSaveDialog, properties,
        [done = std::move(done)](bool accepted, const QString& url) { done(localPath(accepted, url)); });
}

// The alert shares the two-argument signal with the file dialogs, so the path is ignored here.
void QuickPanels::confirm(const AlertRequest& request, std::function<void(bool)> done) {
    const QVariantMap properties{{QStringLiteral("title"), request.message},
                                 {QStringLiteral("text"), request.message},
                                 {QStringLiteral("informativeText"), request.informativeText}};
    openDialog(m_engine, kAlert, properties,
               [done = std::move(done)](bool accepted, const QString&) { done(accepted); });
}

} // namespace brimvale

#include "QuickPanels.moc"
