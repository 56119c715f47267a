/*
 * Builds the list models that QML reads. Each factory pairs role names with small functions that
 * compute a role's value from one record, and hands that table and the parent to a `RecordList`.
 * The functions turn core types into ones QML can use: UTF-8 strings into QString, optional times
 * into QDateTime, counts into qint64 and enums into their raw names. Several lists also carry
 * ready-made display texts, symbols and tints, partly taken from the screen presenters, beside the
 * plain values.
 */
#include "archive/ArchiveLists.h"

#include "archive/ArchiveViewModel.h"
#include "archive/PastSavesPresenter.h"
#include "archive/SafeToDeletePresenter.h"
#include "core/model/ByteCount.h"
#include "core/model/DateFormat.h"
#include "core/platform/SafePath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace brimvale {

namespace {

// `fromStdString` decodes UTF-8, so accents and emoji in chat names survive.
QVariant text(const std::string& value) {
    return QString::fromStdString(value);
}

// An absent value becomes an empty string, not an invalid QVariant, so a QML text bound to the
// role gets a string and not `undefined`.
QVariant text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// The length is passed along because a string_view need not end in a zero byte. Latin-1 maps one
// byte to one character, which fits the plain ASCII names of enum values.
QVariant raw(std::string_view value) {
    return QString::fromLatin1(value.data(), qsizetype(value.size()));
}

// Supplies the `statusKind` role with a fixed, untranslated name that QML can compare, unlike the
// label and text roles. The result points to a string literal, so nobody has to free it.
const char* statusKindName(dunmere::CoverageReport::Status::Kind kind) {
    using Kind = dunmere::CoverageReport::Status::Kind;
    // There is no `default`, so a compiler that checks enum switches can point out a newly added
    // kind that has no name here.
    switch (kind) {
    case Kind::notVerified:
        return "notVerified";
    case Kind::problems:
        return "problems";
    case Kind::missingFromCopy:
        return "missingFromCopy";
    case Kind::importHadErrors:
        return "importHadErrors";
    case Kind::lastImportUnfinished:
        return "lastImportUnfinished";
    case Kind::safe:
        return "safe";
    case Kind::paused:
        return "paused";
    }
    // Reached for a value outside the cases above; the role is then an empty string.
    return "";
}

} // namespace

// Core times count seconds with a fraction and Qt counts whole milliseconds. Rounding keeps the
// nearest one: 12.3456 s becomes 12345.6 and then 12346 ms, where a plain cast would give 12345.
QDateTime toDateTime(const std::optional<dunmere::Timestamp>& time) {
    if (!time)
        return {};
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(dunmere::secondsSince1970(*time) * 1000)));
}

// `conversationID` repeats `id` under the name that the media and coverage lists use, so one
// delegate can read the same role from all three.
ConversationList* makeConversationList(QObject* parent) {
    using R = dunmere::ConversationRecord;
    return new ConversationList(
        {
            {"id", [](const R& r) { return text(r.id); }},
            {"conversationID", [](const R& r) { return text(r.id); }},
            {"kind", [](const R& r) { return raw(dunmere::toRaw(r.kind)); }},
            {"displayName", [](const R& r) { return text(r.displayName); }},
            {"phoneNumber", [](const R& r) { return text(r.phoneNumber); }},
            {"itemCount", [](const R& r) { return QVariant::fromValue(qint64(r.itemCount)); }},
            {"itemCountText",
             [](const R& r) {
                 // The number is formatted by the default locale before it goes into the
                 // translated text, so 1234 reads "1,234 items" in US English.
                 return QVariant(QCoreApplication::translate("Gallery", "%1 items")
                                     .arg(QLocale().toString(qint64(r.itemCount))));
             }},
        },
        parent);
}

// The pointer is captured, not the text it points to: `filePath` follows a later change of the
// root without a new list, and the string must outlive the list.
MediaItemList* makeMediaItemList(QObject* parent, const QString* archiveRoot) {
    using R = dunmere::ArchivedMediaItem;
    return new MediaItemList(
        {
            {"filePath",
             [archiveRoot](const R& r) {
                 // The role exists even without an `archiveRoot`, but is then empty. The path is
                 // tested before it is joined to the root, because a stored path with parent steps
                 // could otherwise name a file outside the archive.
                 if (!archiveRoot || !dunmere::platform::isSafeRelativePath(r.archiveRelPath))
                     return QVariant(QString());
                 return text(r.fileURL(archiveRoot->toStdString()).string());
             }},
            {"id", [](const R& r) { return QVariant::fromValue(qint64(r.id)); }},
            {"fileName", [](const R& r) { return text(r.fileName); }},
            {"fileExtension", [](const R& r) { return text(r.fileExtension); }},
            {"mediaType", [](const R& r) { return raw(dunmere::toRaw(r.mediaType)); }},
            {"fileSize", [](const R& r) { return QVariant::fromValue(qint64(r.fileSize)); }},
            {"sizeText", [](const R& r) { return text(dunmere::formatByteCount(r.fileSize)); }},
            {"mediaDate", [](const R& r) { return QVariant(toDateTime(r.mediaDate)); }},
            {"importDate", [](const R& r) { return QVariant(toDateTime(r.importDate)); }},
            {"contactName", [](const R& r) { return text(r.contactName); }},
            {"phoneNumber", [](const R& r) { return text(r.phoneNumber); }},
            {"groupName", [](const R& r) { return text(r.groupName); }},
            {"archiveRelPath", [](const R& r) { return text(r.archiveRelPath); }},
            {"verifyStatus",
             [](const R& r) {
                 // Both branches have to be a QVariant for the conditional to compile. An item
                 // without a check result gives an empty string.
                 return r.verifyStatus ? raw(dunmere::toRaw(*r.verifyStatus)) : QVariant(QString());
             }},
            {"conversationID", [](const R& r) { return text(r.conversationID); }},
        },
        parent);
}

// The roles from `statusSymbol` on come from `PastSavesPresenter`, so rows and presenter share one
// wording. The tint is cast to int because QML receives the colour as a number.
ImportRunList* makeImportRunList(QObject* parent) {
    using R = dunmere::ImportRunSummary;
    // Turns a pointer to a counter field into a role function, so the seven counters share one
    // conversion. It accepts std::int64_t fields only. `field` is captured by value because the
    // returned function lives on in the list after this factory has returned.
    const auto number = [](std::int64_t R::*field) {
        return [field](const R& r) { return QVariant::fromValue(qint64(r.*field)); };
    };
    return new ImportRunList(
        {
            {"id", [](const R& r) { return text(r.id); }},
            {"startedAt", [](const R& r) { return QVariant(toDateTime(r.startedAt)); }},
            {"finishedAt", [](const R& r) { return QVariant(toDateTime(r.finishedAt)); }},
            {"status", [](const R& r) { return raw(dunmere::toRaw(r.status)); }},
            {"deviceName", [](const R& r) { return text(r.deviceName); }},
            {"totalScanned", number(&R::totalScanned)},
            {"newlyImported", number(&R::newlyImported)},
            {"duplicatesSkipped", number(&R::duplicatesSkipped)},
            {"unmappedCount", number(&R::unmappedCount)},
            {"versionConflicts", number(&R::versionConflicts)},
            {"errorCount", number(&R::errorCount)},
            {"thumbnailsSkipped", number(&R::thumbnailsSkipped)},
            {"sourceMayBeIncomplete", [](const R& r) { return QVariant(r.sourceMayBeIncomplete); }},
            {"completenessNote", [](const R& r) { return text(r.completenessNote); }},
            {"statusSymbol", [](const R& r) { return QVariant(PastSavesPresenter::symbol(r.status)); }},
            {"statusTint", [](const R& r) { return QVariant(int(PastSavesPresenter::colour(r.status))); }},
            {"description", [](const R& r) { return QVariant(PastSavesPresenter::describe(r)); }},
            {"startedText", [](const R& r) { return QVariant(PastSavesPresenter::startedText(r)); }},
        },
        parent);
}

// Hands the issue's fields over unformatted; unlike the run list it has no display texts, so a
// screen formats `createdAt` itself.
ImportIssueList* makeImportIssueList(QObject* parent) {
    using R = dunmere::ImportIssue;
    return new ImportIssueList(
        {
            {"id", [](const R& r) { return QVariant::fromValue(qint64(r.id)); }},
            {"runID", [](const R& r) { return text(r.runID); }},
            {"sourcePath", [](const R& r) { return text(r.sourcePath); }},
            {"reason", [](const R& r) { return text(r.reason); }},
            {"createdAt", [](const R& r) { return QVariant(toDateTime(r.createdAt)); }},
        },
        parent);
}

StoredCopyList* makeStoredCopyList(QObject* parent) {
    using R = StoredCopy;
    // `name` is what follows the last slash of `url`: "/copies/abc" gives "abc", while a trailing
    // slash would leave it empty.
    return new StoredCopyList(
        {
            {"url", [](const R& r) { return QVariant(r.url); }},
            {"name", [](const R& r) { return QVariant(QFileInfo(r.url).fileName()); }},
            {"bytes", [](const R& r) { return QVariant::fromValue(r.bytes); }},
            {"sizeText", [](const R& r) { return text(dunmere::formatByteCount(r.bytes)); }},
        },
        parent);
}

// A row's status appears in several forms: `statusKind` for comparisons in QML, `status` as the
// core's label, and `statusText`, `statusSymbol` and `statusTint` as the presenter shows it.
CoverageRowList* makeCoverageRowList(QObject* parent) {
    using R = dunmere::CoverageReport::Row;
    return new CoverageRowList(
        {
            {"conversationID", [](const R& r) { return text(r.conversationID); }},
            {"kind", [](const R& r) { return raw(dunmere::toRaw(r.kind)); }},
            {"displayName", [](const R& r) { return text(r.displayName); }},
            {"phoneNumber", [](const R& r) { return text(r.phoneNumber); }},
            {"archived", [](const R& r) { return QVariant::fromValue(qint64(r.archived)); }},
            {"verifiedOK", [](const R& r) { return QVariant::fromValue(qint64(r.verifiedOK)); }},
            {"failed", [](const R& r) { return QVariant::fromValue(qint64(r.failed)); }},
            {"newestMediaDate", [](const R& r) { return QVariant(toDateTime(r.newestMediaDate)); }},
            {"status", [](const R& r) { return text(r.status.label()); }},
            {"statusKind",
             [](const R& r) { return QVariant(QString::fromLatin1(statusKindName(r.status.kind()))); }},
            {"statusText", [](const R& r) { return QVariant(SafeToDeletePresenter::statusText(r.status)); }},
            {"statusSymbol",
             [](const R& r) { return QVariant(SafeToDeletePresenter::statusSymbol(r.status)); }},
            {"statusTint",
             [](const R& r) { return QVariant(int(SafeToDeletePresenter::statusColour(r.status))); }},
            {"archivedText", [](const R& r) { return QVariant(QLocale().toString(qint64(r.archived))); }},
            {"newestText",
             [](const R& r) {
                 // A chat without a newest date shows an en dash here, while `newestMediaDate`
                 // gives an invalid QDateTime for the same row.
                 return r.newestMediaDate
                            ? text(dunmere::date_format::localized(*r.newestMediaDate,
                                                                   dunmere::date_format::Style::medium,
                                                                   dunmere::date_format::Style::none))
                            : QVariant(QStringLiteral("\u2013"));
             }},
        },
        parent);
}

} // namespace brimvale
