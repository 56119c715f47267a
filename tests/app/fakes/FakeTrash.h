#pragma once

#include "platform/Trash.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

namespace brimvale::test {

// A trash in a folder of the test's: a move is a rename into it, unless the test set a failure.
class FakeTrash final : public Trash {
public:
    explicit FakeTrash(QString folder = {}) : folder(std::move(folder)) {}

    std::optional<QString> moveToTrash(const QString& path) override {
        moved.push_back(path);
        if (failure)
            return failure;
        if (folder.isEmpty())
            return std::nullopt;
        QDir().mkpath(folder);
        if (!QDir().rename(path, folder + QLatin1Char('/') + QFileInfo(path).fileName()))
            return QStringLiteral("rename failed");
        return std::nullopt;
    }

    QString folder;
    std::optional<QString> failure;
    std::vector<QString> moved;
};

} // namespace brimvale::test
