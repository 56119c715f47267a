#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

namespace brimvale {

// Drives being mounted and unmounted, from the kernel's table of this process's mounts. The table
// ("/proc/self/mountinfo") becomes readable with an exceptional condition whenever a mount changes;
// the watcher then reads it again and reports each mount point that came or went, on the main thread.
class MountWatcher : public QObject {
    Q_OBJECT

public:
    // Reads the table at once; watches it when `watch` is set (tests read a file of their own and call
    // rescan() themselves).
    explicit MountWatcher(QString tablePath = QStringLiteral("/proc/self/mountinfo"), bool watch = true,
                          QObject* parent = nullptr);
    ~MountWatcher() override;

    // Reads the table again and reports the differences from the last reading.
    void rescan();
    const QSet<QString>& mountPoints() const { return m_mountPoints; }

    // The mount points of a table in the mountinfo format (the fifth field, octal escapes undone).
    static QSet<QString> parse(const QByteArray& table);

signals:
    void mounted(const QString& mountPoint);
    void unmounted(const QString& mountPoint);

private:
    QByteArray readTable() const;

    QString m_tablePath;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QSet<QString> m_mountPoints;
};

} // namespace brimvale
