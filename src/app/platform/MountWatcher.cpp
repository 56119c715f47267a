/*
 * Compares successive readings of a mount table and signals the differences. The constructor takes
 * the first reading as the baseline, without signals; later a change notice or a direct call leads
 * to rescan(), which parses afresh and swaps the stored set. The open descriptor serves just to
 * notice changes, while readTable() opens the file anew for each reading.
 */
#include "platform/MountWatcher.h"

#include <QFile>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace brimvale {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as three octal digits after "\".
QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            // "\040" is octal 40, byte 32, a space. Bytes are gathered first and decoded as UTF-8
            // at the end, so multi-byte characters stay whole.
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

MountWatcher::MountWatcher(QString tablePath, bool watch, QObject* parent)
    : QObject(parent), m_tablePath(std::move(tablePath)) {
    m_mountPoints = parse(readTable());
    if (!watch)
        return;
    m_fd = ::open(QFile::encodeName(m_tablePath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Reading the table to its end clears the condition until the next change.
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
        rescan();
    });
}

MountWatcher::~MountWatcher() {
    // The notifier goes first, so it never watches a descriptor that is closed or already reused.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray MountWatcher::readTable() const {
    QFile file(m_tablePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QSet<QString> MountWatcher::parse(const QByteArray& table) {
    QSet<QString> points;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The set holds a path once however many mounts are stacked on it, so removing one of two
        // signals nothing.
        if (fields.size() >= 5 && !fields[4].isEmpty())
            points.insert(unescape(fields[4]));
    }
    return points;
}

void MountWatcher::rescan() {
    const QSet<QString> now = parse(readTable());
    // The new set is stored before a signal goes out, so a slot that calls mountPoints() sees the
    // current state.
    const QSet<QString> before = std::exchange(m_mountPoints, now);
    for (const QString& point : now)
        if (!before.contains(point))
            emit mounted(point);
    for (const QString& point : before)
        if (!now.contains(point))
            emit unmounted(point);
}

} // namespace brimvale
