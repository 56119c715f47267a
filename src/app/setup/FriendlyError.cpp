/*
 * Turns an exception into a title, a message and, for some errors, a technical detail. The
 * constructor taking std::exception works out the usage code, sends one line to the log sink and
 * then asks wordingFor for the texts; the one taking a pointer unwraps it and hands over to the
 * first. wordingFor tries the error types it knows in turn and falls back to a general text built
 * from the activity. The sink is one object for the whole process, which setLogSink swaps.
 */
#include "setup/FriendlyError.h"

#include "core/backup/BackupParserError.h"
#include "core/device/AcquisitionError.h"
#include "core/model/ByteCount.h"
#include "core/platform/WriteProbe.h"

#include <QCoreApplication>
#include <mutex>
#include <syslog.h>

namespace brimvale {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("FriendlyError", text);
}

void writeSyslog(const std::string& line) {
    // openlog has to run before the first line, and call_once makes other threads wait until it
    // has. syslog may keep the pointer to the name, so it must outlive the call, as a literal
    // does. The "%s" stops a percent sign in the line from being read as a format.
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("brimvale", LOG_PID, LOG_USER); });
    ::syslog(LOG_ERR, "%s", line.c_str());
}

FriendlyError::LogSink& logSink() {
    static FriendlyError::LogSink sink = writeSyslog;
    return sink;
}

std::string codeText(const UsageValue& code) {
    if (const auto* text = std::get_if<std::string>(&code.storage()))
        return *text;
    return "error";
}

struct Wording {
    QString title;
    QString message;
    std::optional<QString> detail;
};

Wording wordingFor(const std::exception& error, UsageText activity) {
    using dunmere::AcquisitionError;
    using dunmere::BackupParserError;
    if (const auto* acquisition = dynamic_cast<const AcquisitionError*>(&error)) {
        switch (acquisition->kind()) {
        case AcquisitionError::Kind::toolNotFound:
            return {tr("A part of this app is missing"),
                    tr("Install the device tools: sudo apt install libimobiledevice-utils usbmuxd"),
                    std::nullopt};
        // %1 is the space required and %2 the space available; one arg call with both values fills
        // them in a single pass.
        case AcquisitionError::Kind::insufficientDiskSpace:
            return {
                tr("Not enough space"),
                tr("This needs about %1 free, and there is %2. Choose a place with more space, such as an "
                   "external drive, or free up space on this computer.")
                    .arg(QString::fromStdString(dunmere::formatByteCount(acquisition->requiredBytes())),
                         QString::fromStdString(dunmere::formatByteCount(acquisition->availableBytes()))),
                std::nullopt};
        case AcquisitionError::Kind::noDeviceConnected:
            return {tr("Your iPhone isn't connected"),
                    tr("Plug it in with its charging cable and unlock it."), std::nullopt};
        case AcquisitionError::Kind::backupEncryptionEnabled:
            return {tr("Your iPhone protects its backups with a password"),
                    tr("Turn that off first, then try again."), std::nullopt};
        case AcquisitionError::Kind::deviceLockedOrPasscodeNeeded:
            return {tr("Your iPhone is locked"),
                    tr("Unlock your iPhone and enter its passcode if it asks, then try again."),
                    std::nullopt};
        // These kinds have no wording of their own: break leads on to the general text at the end,
        // with what() as the detail.
        case AcquisitionError::Kind::backupFailed:
        case AcquisitionError::Kind::commandTimedOut:
            break;
        }
    }
    if (const auto* folder = dynamic_cast<const dunmere::FolderNotWritableError*>(&error)) {
        return {tr("This folder can't be written to"),
                tr("Files can't be made in %1. Check the folder's permissions, or choose another place.")
                    .arg(QString::fromStdString(folder->folder().string())),
                QString::fromUtf8(error.what())};
    }
    if (const auto* parser = dynamic_cast<const BackupParserError*>(&error)) {
        switch (parser->kind()) {
        case BackupParserError::Kind::encryptedBackupUnsupportedDirectly:
            return {tr("This iPhone copy is protected with a password"),
                    tr("Turn off backup encryption for this iPhone, make a new copy, and try again."),
                    std::nullopt};
        case BackupParserError::Kind::chatStorageMissing:
            // The wizard saves only media it can sort into chats, so it says plainly that nothing was
            // saved rather than promising a save without chat names it does not offer.
            return {tr("WhatsApp's chat list wasn't in the iPhone copy"),
                    tr("Without it the media can't be sorted into chats, so nothing was saved. Open WhatsApp "
                       "on your iPhone once, then make a new copy and try again."),
                    std::nullopt};
        case BackupParserError::Kind::manifestPlistMissing:
        case BackupParserError::Kind::manifestDBMissing:
            break;
        }
    }
    // The activity is translated by itself before it goes into the title, so "saving your media"
    // gives "Something went wrong while saving your media" when no translation is loaded. The
    // temporary std::string adds the ending null that tr needs.
    return {tr("Something went wrong while %1").arg(tr(std::string(activity.view()).c_str())),
            tr("Try again. If it keeps happening, choose Help \u203a Export Diagnostics and send the file to "
               "us."),
            QString::fromUtf8(error.what())};
}

} // namespace

FriendlyError::FriendlyError(const std::exception& error, UsageText activity)
    : code(UsageValue::error(error)) {
    logSink()("Failed while " + std::string(activity.view()) + ": " + codeText(code));
    Wording wording = wordingFor(error, activity);
    title = std::move(wording.title);
    message = std::move(wording.message);
    detail = std::move(wording.detail);
}

FriendlyError::FriendlyError(const std::exception_ptr& error, UsageText activity)
    : code(UsageValue::error(error)) {
    try {
        // A null pointer must not be rethrown, so it becomes a runtime_error and takes the same
        // path. The assigned object replaces every field, code included, and its constructor does
        // the logging, so one failure still writes one line.
        if (error)
            std::rethrow_exception(error);
        throw std::runtime_error("Unknown error");
    } catch (const std::exception& e) {
        *this = FriendlyError(e, activity);
    } catch (...) {
        *this = FriendlyError(std::runtime_error("Unknown error"), activity);
    }
}

FriendlyError::LogSink FriendlyError::setLogSink(LogSink sink) {
    LogSink previous = std::move(logSink());
    // An empty sink brings back syslog, so the constructor can call the sink without testing it.
    logSink() = sink ? std::move(sink) : LogSink(writeSyslog);
    return previous;
}

} // namespace brimvale
