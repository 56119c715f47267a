#pragma once

#include <QString>
#include <optional>

namespace brimvale {

// The desktop trash: moves a file or folder there so that the user can still get it back.
class Trash {
public:
    virtual ~Trash() = default;
    // Moves the item to the trash in one step (it is either still in place or gone). Returns the reason
    // it could not, or none when it is in the trash.
    virtual std::optional<QString> moveToTrash(const QString& path) = 0;
};

// The desktop's trash (the freedesktop.org trash folders, through QFile::moveToTrash).
class DesktopTrash final : public Trash {
public:
    static DesktopTrash& shared();
    std::optional<QString> moveToTrash(const QString& path) override;
};

} // namespace brimvale
