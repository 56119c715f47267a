/*
 * Keeps settings as one JSON object in memory, read from the file at construction. Getters answer
 * from memory and give nothing when the key is missing or holds another type. A real change
 * updates memory, rewrites the whole file and then emits valueChanged, whether or not the write
 * succeeded; a failure is left in m_lastWriteError. With an empty path nothing is read or written.
 */
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace brimvale {

Defaults::Defaults(QString filePath, QObject* parent) : QObject(parent), m_filePath(std::move(filePath)) {
    load();
}

QString Defaults::standardPath(const QString& domain) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QLatin1Char('/') + domain + QStringLiteral("/settings.json");
}

std::optional<bool> Defaults::boolValue(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QString> Defaults::stringValue(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<double> Defaults::doubleValue(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> Defaults::intValue(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles: 3.0 passes, 3.5 does not. The bound lies below 2^53 (about
    // 9.007e15), up to which a double holds every whole number exactly, and keeps the cast in
    // range.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

void Defaults::setValue(const QString& key, const QJsonValue& value) {
    // Storing null or undefined amounts to removing the key, signal included.
    if (value.isUndefined() || value.isNull()) {
        remove(key);
        return;
    }
    if (m_values.value(key) == value && m_values.contains(key))
        return;
    m_values.insert(key, value);
    save();
    emit valueChanged(key);
}

void Defaults::remove(const QString& key) {
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    save();
    emit valueChanged(key);
}

void Defaults::load() {
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Text that does not parse to a JSON object leaves the values as they were.
    if (doc.isObject())
        m_values = doc.object();
}

void Defaults::save() {
    // The error describes the latest save only, so an earlier failure is cleared first.
    m_lastWriteError.clear();
    if (m_filePath.isEmpty())
        return;
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        m_lastWriteError =
            QStringLiteral("Could not create the settings folder %1.").arg(info.absolutePath());
        return;
    }
    // QSaveFile writes a temporary file beside the target, flushes it to disk and renames it over the
    // old file, so a crash leaves either the old settings or the new ones.
    QSaveFile file(m_filePath);
    // Checked left to right: after a failed open or write, commit is not reached and the old file
    // stays in place.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        m_lastWriteError =
            QStringLiteral("Could not save the settings to %1: %2").arg(m_filePath, file.errorString());
    }
}

} // namespace brimvale
