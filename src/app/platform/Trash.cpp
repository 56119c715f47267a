#include "platform/Trash.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace brimvale {

DesktopTrash& DesktopTrash::shared() {
    static DesktopTrash trash;
    return trash;
}

std::optional<QString> DesktopTrash::moveToTrash(const QString& path) {
    if (!QFileInfo::exists(path))
        return QCoreApplication::translate("Trash", "%1 no longer exists.").arg(path);
    // Qt renames the item into the trash of its own drive or of the home folder; it never copies, so a
    // failure leaves the item whole where it was.
    QFile item(path);
    if (item.moveToTrash())
        return std::nullopt;
    const QString reason = item.errorString();
    return QCoreApplication::translate("Trash", "%1 could not be moved to the trash (%2).").arg(path, reason);
}

} // namespace brimvale
