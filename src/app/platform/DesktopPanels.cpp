/*
 * Asks the user for a folder, a save path or a yes/no answer without blocking the caller. Each
 * request first looks for a visible window to sit over and checks that widgets may be created;
 * failing either, it calls the continuation with the cancelled answer before returning. Otherwise
 * it builds a dialog on the heap, ties the continuation to the dialog's finished signal and only
 * then opens it, so the answer arrives later from the event loop.
 */
#include "platform/DesktopPanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

namespace brimvale {

namespace {

// Building a QWidget without a QApplication aborts the process, and a plain QGuiApplication is not
// enough, so this is tested before a dialog is created.
bool canShowWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A visible focused window wins even when it is itself a dialog; the search after it skips popups,
// tooltips and windows with a transient parent, which may vanish under the panel.
QWindow* firstShownWindow() {
    if (QWindow* focus = QGuiApplication::focusWindow(); focus && focus->isVisible())
        return focus;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->transientParent() && window->type() != Qt::Popup &&
            window->type() != Qt::ToolTip)
            return window;
    }
    return nullptr;
}

// Shows a dialog window-modal over `parent`: the dialog's own window is made first so that both Qt's
// dialog and a native one (which takes its parent from that window) sit over the right window. The
// dialog deletes itself once it is closed.
void showOver(QDialog* dialog, QWindow* parent) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // winId() forces the native window into being; until then windowHandle() is null and the
    // transient parent could not be set.
    dialog->winId();
    if (QWindow* own = dialog->windowHandle())
        own->setTransientParent(parent);
    dialog->open();
}

std::optional<QString> chosenPath(QFileDialog* dialog, int result) {
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.constFirst().isEmpty())
        return std::nullopt;
    return files.constFirst();
}

} // namespace

DesktopPanels::DesktopPanels(std::function<QWindow*()> parentWindow)
    : m_parentWindow(std::move(parentWindow)) {}

// A hidden window from the callback gives null; the search for another window is used just when no
// callback was set.
QWindow* DesktopPanels::parentWindow() const {
    QWindow* window = m_parentWindow ? m_parentWindow() : firstShownWindow();
    return window && window->isVisible() ? window : nullptr;
}

void DesktopPanels::chooseFolder(const FolderRequest& request,
                                 std::function<void(std::optional<QString>)> done) {
    QWindow* parent = parentWindow();
    if (!canShowWidgets() || !parent) {
        done(std::nullopt);
        return;
    }
    auto* dialog = new QFileDialog(nullptr, request.message.isEmpty() ? request.prompt : request.message);
    dialog->setObjectName(QStringLiteral("folderPanel"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.startFolder.isEmpty()) {
        // A folder not made yet opens at the nearest folder above it that exists.
        QString start = QDir::cleanPath(QDir(request.startFolder).absolutePath());
        // With only /home/u present, /home/u/a/b climbs to /home/u/a and then /home/u. The root is
        // its own parent, so the test on `up` ends the loop there.
        while (!QFileInfo(start).isDir()) {
            const QString up = QFileInfo(start).path();
            if (up == start)
                break;
            start = up;
        }
        dialog->setDirectory(QFileInfo(start).isDir() ? start : QDir::homePath());
    }
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) { done(chosenPath(dialog, result)); });
    showOver(dialog, parent);
}

void DesktopPanels::chooseSaveFile(const SaveRequest& request,
                                   std::function<void(std::optional<QString>)> done) {
    QWindow* parent = parentWindow();
    if (!canShowWidgets() || !parent) {
        done(std::nullopt);
        return;
    }
    auto* dialog = new QFileDialog(nullptr, request.message);
    dialog->setObjectName(QStringLiteral("savePanel"));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(request.typeExtension);
    // A type name "Archive" with the extension "zip" gives the filter "Archive (*.zip)".
    dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(request.typeName, request.typeExtension));
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(request.fileName);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) { done(chosenPath(dialog, result)); });
    showOver(dialog, parent);
}

void DesktopPanels::confirm(const AlertRequest& request, std::function<void(bool)> done) {
    QWindow* parent = parentWindow();
    if (!canShowWidgets() || !parent) {
        done(false);
        return;
    }
    auto* box = new QMessageBox();
    box->setObjectName(QStringLiteral("alertPanel"));
    box->setIcon(QMessageBox::Warning);
    box->setText(request.message);
    box->setInformativeText(request.informativeText);
    // The request's own words: its first button is the default (Return), its second the cancel (Escape).
    QPushButton* yes = box->addButton(request.defaultButton, QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(request.cancelButton, QMessageBox::RejectRole);
    yes->setObjectName(QStringLiteral("alertDefaultButton"));
    no->setObjectName(QStringLiteral("alertCancelButton"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    // With custom buttons the result code of finished does not tell accept from reject reliably,
    // so the clicked button is compared instead; Escape counts as a click on `no` and answers
    // false.
    QObject::connect(box, &QDialog::finished, box,
                     [box, yes, done = std::move(done)](int) { done(box->clickedButton() == yes); });
    showOver(box, parent);
}

} // namespace brimvale
