#pragma once

#include "archive/SidebarSelection.h"
#include "core/model/Models.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace brimvale {

// The media browser's choices of text, as plain values: its title and subtitle for the selection,
// the back link, the avatar, the count line, the empty state, the type pills and the preview's facts.
namespace MediaBrowserPresenter {

struct Header {
    QString title;
    QString subtitle;   // empty: none
    QString backLink;   // empty: no back link
    QString avatarName; // empty: no avatar
};

Header header(const std::optional<SidebarSelection>& selection, const std::optional<SidebarSelection>& origin,
              const std::vector<dunmere::ConversationRecord>& conversations);

// "Showing 500 of 1,234" while more remain, else "1,234 items", in the locale's grouping.
QString countLine(int loaded, int total);

struct EmptyState {
    QString symbol;
    QString title;
    QString message;
};
EmptyState emptyState(const QString& searchText);

struct Pill {
    QString title;
    QString type; // the media type's stored text; empty: all types
};
const std::vector<Pill>& pills();

// One row of the preview's facts; a row with an empty label is the folder-fallback note.
struct Fact {
    QString label;
    QString value;
    bool operator==(const Fact&) const = default;
};
std::vector<Fact> facts(const dunmere::ArchivedMediaItem& item);

// A media type's stored text ("photo", "video", …), as QML passes types around.
QString typeText(dunmere::MediaType type);

// What the preview area shows for a type: "player", "picture" or "file".
QString previewKind(dunmere::MediaType type);
// What the player shows while there is no picture: a video's camera (a video without a frame, or not
// yet started) or a voice note's waveform.
QString playerStandIn(dunmere::MediaType type);

} // namespace MediaBrowserPresenter

} // namespace brimvale
