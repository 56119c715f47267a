/*
 * Turns archive records and selections into the texts and keywords the media screen shows. The
 * functions are free of screen state: MediaBrowserModel passes in current values and copies the
 * results into its properties. Visible wording goes through tr, while fixed keywords such as
 * "player" or "photo" stay untranslated because code compares them. The small helpers at the top
 * convert standard strings to Qt strings and treat missing and empty text alike.
 */
#include "media/MediaBrowserPresenter.h"

#include "core/model/ByteCount.h"
#include "core/model/DateFormat.h"

#include <QCoreApplication>
#include <QLocale>

namespace brimvale::MediaBrowserPresenter {

using dunmere::ArchivedMediaItem;
using dunmere::MediaType;
namespace df = dunmere::date_format;

namespace {

// With a count, the text's %n (or %Ln, in the locale's digits) takes it and its plural form follows it.
QString tr(const char* text, int count = -1) {
    // The default of -1 tells translate that there is no count, so no number is substituted.
    return QCoreApplication::translate("MediaBrowser", text, nullptr, count);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString raw(std::string_view text) {
    // A string_view need not end in a null character, so the length is passed explicitly.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

} // namespace

// Starts from the general title and overrides it for two kinds of selection; other kinds, or none,
// keep it with the remaining fields empty.
Header header(const std::optional<SidebarSelection>& selection, const std::optional<SidebarSelection>& origin,
              const std::vector<dunmere::ConversationRecord>& conversations) {
    using Kind = SidebarSelection::Kind;
    Header h{tr("Photos & Videos"), {}, {}, {}};
    if (!selection)
        return h;
    if (selection->kind == Kind::unmapped) {
        h.title = tr("Other media");
        h.subtitle = tr("Files we couldn't link to a chat, usually from status updates or deleted messages.");
    } else if (selection->kind == Kind::conversation) {
        // Stays as the title if the conversation is not in the list, in which case avatarName is
        // empty too.
        h.title = tr("Chat");
        for (const auto& chat : conversations) {
            if (chat.id == selection->conversationID) {
                h.title = qs(chat.displayName);
                h.avatarName = h.title;
                break;
            }
        }
        // An origin of kind groups gives "Groups" and any other origin gives "People". Without an
        // origin there is no back link.
        if (origin)
            h.backLink = origin->kind == Kind::groups ? tr("Groups") : tr("People");
    }
    return h;
}

// With 50 of 1200 loaded, an English locale shows "Showing 50 of 1,200". Once loaded reaches the
// total, just the total is shown, in the plural form that fits it.
QString countLine(int loaded, int total) {
    const QLocale locale;
    if (loaded < total)
        return tr("Showing %1 of %2").arg(locale.toString(loaded), locale.toString(total));
    return tr("%Ln items", total);
}

EmptyState emptyState(const QString& searchText) {
    if (searchText.isEmpty())
        return {QStringLiteral("photo.on.rectangle"), tr("Nothing here yet"),
                tr("Save from your iPhone to see media here.")};
    return {QStringLiteral("photo.on.rectangle"), tr("No matches"),
            tr("Try a different word, or choose All.")};
}

// The list is built on the first call and then reused, so the titles are translated once, with the
// translators installed at that moment. The type texts are what choosePill sends to the archive.
const std::vector<Pill>& pills() {
    static const std::vector<Pill> all{
        {tr("All"), {}},
        {tr("Photos"), QStringLiteral("photo")},
        {tr("Videos"), QStringLiteral("video")},
        {tr("Voice notes"), QStringLiteral("audio")},
        {tr("Documents"), QStringLiteral("document")},
        {tr("Stickers"), QStringLiteral("sticker")},
    };
    return all;
}

// Rows appear in the order they are pushed. Contact, phone and group are left out when missing or
// empty, while an unknown media date still gets a row.
std::vector<Fact> facts(const ArchivedMediaItem& item) {
    std::vector<Fact> rows;
    // The display name is copied into a std::string to give translate a null-terminated text; the
    // copy lives until the statement ends.
    const QString typeName = tr(std::string(dunmere::media_type::displayName(item.mediaType)).c_str());
    rows.push_back({tr("File"), qs(item.fileName)});
    rows.push_back(
        {tr("Type"), typeName + QStringLiteral(" (.") + qs(item.fileExtension) + QStringLiteral(")")});
    rows.push_back({tr("Size"), qs(dunmere::formatByteCount(item.fileSize))});
    if (present(item.contactName))
        rows.push_back({tr("Contact"), qs(*item.contactName)});
    if (present(item.phoneNumber))
        rows.push_back({tr("Phone"), qs(*item.phoneNumber)});
    if (present(item.groupName))
        rows.push_back({tr("Group"), qs(*item.groupName)});
    rows.push_back({tr("Media date"), item.mediaDate ? qs(df::localized(*item.mediaDate, df::Style::medium,
                                                                        df::Style::shortStyle))
                                                     : tr("Unknown date")});
    // The empty label is what marks this row as a note in MediaBrowserModel::selectedFacts.
    if (item.mappingSource == dunmere::MappingSource::folder)
        rows.push_back({{}, tr("Message deleted · chat from folder, date from file")});
    // An item without a verify status gets no row. A good result reads "OK", followed by the date
    // if one is stored; any other shows its raw text with underscores turned into spaces.
    if (item.verifyStatus) {
        QString value;
        if (*item.verifyStatus == dunmere::VerifyStatus::ok) {
            value = tr("OK");
            if (item.verifiedAt)
                value += QStringLiteral(" · ") +
                         qs(df::localized(*item.verifiedAt, df::Style::medium, df::Style::none));
        } else {
            value = raw(dunmere::toRaw(*item.verifyStatus)).replace(QLatin1Char('_'), QLatin1Char(' '));
        }
        rows.push_back({tr("Verified"), value});
    }
    rows.push_back(
        {tr("Imported"), qs(df::localized(item.importDate, df::Style::medium, df::Style::shortStyle))});
    rows.push_back({tr("Status"), raw(dunmere::toRaw(item.status))});
    // The first 16 characters are enough to recognise a hash; the ellipsis shows that it was cut.
    rows.push_back({tr("SHA-256"), qs(item.contentHash).left(16) + QStringLiteral("…")});
    rows.push_back({tr("Archive path"), qs(item.archiveRelPath)});
    return rows;
}

QString typeText(MediaType type) {
    return raw(dunmere::toRaw(type));
}

// Any type other than video gives "waveform", so the answer is meaningful for types that
// previewKind calls "player".
QString playerStandIn(MediaType type) {
    return type == MediaType::video ? QStringLiteral("video") : QStringLiteral("waveform");
}

// Stickers are shown like photos; types not listed, documents among them, fall through to "file".
QString previewKind(MediaType type) {
    switch (type) {
    case MediaType::video:
    case MediaType::audio:
        return QStringLiteral("player");
    case MediaType::photo:
    case MediaType::sticker:
        return QStringLiteral("picture");
    default:
        return QStringLiteral("file");
    }
}

} // namespace brimvale::MediaBrowserPresenter
