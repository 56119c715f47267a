/*
 * Turns a sidebar selection into the string key that QML carries, and back. Both directions read
 * the same name table and prefix, so a key made by one is understood by the other.
 */
#include "archive/SidebarSelection.h"

#include <array>
#include <utility>

namespace brimvale {

namespace {

constexpr auto kConversationPrefix = "conversation:";

// conversation is left out because its key needs the chat's id; both functions handle it before
// they search here.
constexpr std::array<std::pair<SidebarSelection::Kind, const char*>, 7> kNames{{
    {SidebarSelection::Kind::home, "home"},
    {SidebarSelection::Kind::people, "people"},
    {SidebarSelection::Kind::groups, "groups"},
    {SidebarSelection::Kind::allMedia, "allMedia"},
    {SidebarSelection::Kind::unmapped, "unmapped"},
    {SidebarSelection::Kind::importHistory, "importHistory"},
    {SidebarSelection::Kind::safeToDelete, "safeToDelete"},
}};

} // namespace

QString SidebarSelection::key() const {
    if (kind == Kind::conversation)
        return QString::fromLatin1(kConversationPrefix) + QString::fromStdString(conversationID);
    for (const auto& [k, name] : kNames)
        if (k == kind)
            return QString::fromLatin1(name);
    return {};
}

std::optional<SidebarSelection> SidebarSelection::fromKey(const QString& key) {
    // The rest of the key is taken as it stands, so "conversation:" alone gives a conversation
    // with an empty id.
    if (key.startsWith(QLatin1String(kConversationPrefix)))
        return conversation(key.mid(int(qstrlen(kConversationPrefix))).toStdString());
    for (const auto& [k, name] : kNames)
        if (key == QLatin1String(name))
            return of(k);
    return std::nullopt;
}

} // namespace brimvale
