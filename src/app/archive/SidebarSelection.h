#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace brimvale {

// What the main window's detail pane shows. QML passes it around as its key: the case's name, or
// "conversation:" followed by the chat's id.
struct SidebarSelection {
    enum class Kind { home, people, groups, allMedia, unmapped, importHistory, safeToDelete, conversation };

    Kind kind = Kind::home;
    std::string conversationID; // only for `conversation`

    static SidebarSelection of(Kind kind) { return {kind, {}}; }
    static SidebarSelection home() { return of(Kind::home); }
    static SidebarSelection conversation(std::string id) { return {Kind::conversation, std::move(id)}; }

    QString key() const;
    // None for an empty or unknown key.
    static std::optional<SidebarSelection> fromKey(const QString& key);
    static QString keyOf(const std::optional<SidebarSelection>& selection) {
        return selection ? selection->key() : QString();
    }

    bool operator==(const SidebarSelection&) const = default;
};

} // namespace brimvale

template <> struct std::hash<brimvale::SidebarSelection> {
    size_t operator()(const brimvale::SidebarSelection& s) const noexcept {
        return std::hash<int>{}(static_cast<int>(s.kind)) * 31 + std::hash<std::string>{}(s.conversationID);
    }
};
