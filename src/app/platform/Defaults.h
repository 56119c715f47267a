#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <optional>

namespace brimvale {

// The user's settings: one JSON object of typed values (a value keeps its JSON type), read at
// construction and written back atomically (temporary file, flush to disk, rename) after every change.
// A store made without a file keeps its values in memory only, for tests and tools. A settings file
// that cannot be read or parsed counts as empty; the next change replaces it.
class Defaults : public QObject {
    Q_OBJECT

public:
    explicit Defaults(QString filePath = {}, QObject* parent = nullptr);

    // "$XDG_CONFIG_HOME/<domain>/settings.json" (by default "~/.config/<domain>/settings.json").
    static QString standardPath(const QString& domain);
    // The application's own settings domain.
    static constexpr auto kAppDomain = "brimvale";

    const QString& filePath() const { return m_filePath; }
    bool contains(const QString& key) const { return m_values.contains(key); }
    QJsonValue value(const QString& key) const { return m_values.value(key); }
    const QJsonObject& values() const { return m_values; }

    // Typed reads: absent when the key is missing or holds another JSON type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;

    void setValue(const QString& key, const QJsonValue& value);
    void remove(const QString& key);

    // The outcome of the last write: empty when it succeeded, else what went wrong. A failed write keeps
    // the value in memory for this run.
    const QString& lastWriteError() const { return m_lastWriteError; }

signals:
    void valueChanged(const QString& key);

private:
    void load();
    void save();

    QString m_filePath;
    QJsonObject m_values;
    QString m_lastWriteError;
};

} // namespace brimvale
