/*
 * Appends each path to a list in call order, duplicates included, and launches nothing on the
 * desktop.
 */
#pragma once

#include "platform/Workspace.h"

#include <QStringList>

namespace brimvale::test {

class RecordingWorkspace final : public Workspace {
public:
    void reveal(const QString& path) override { revealed << path; }
    void open(const QString& path) override { opened << path; }
    QStringList revealed;
    QStringList opened;
};

} // namespace brimvale::test
