#pragma once

#include "usage/Usage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace brimvale {

class Clock;
class Defaults;
struct AppInfo;

// The app's anonymous usage reporter. Nothing is recorded, stored or sent before the user agrees;
// turning sharing off erases everything it stored. While sharing, each launch opens a session that
// numbers and stamps every event into a queue kept in "queue.json" (at most 1000 events), a small
// memory of past launches is kept in "memory.json", and batches of one session's events are posted to
// the usage endpoint every 60 seconds. Used on the main thread only.
class UsageReporter : public QObject, public Usage {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The usage reporter is made by the application")

    // undefined in QML (an invalid variant) while the user has not answered, else the answer.
    Q_PROPERTY(QVariant sharing READ sharingValue NOTIFY sharingChanged)
    // The JSON text of each of the last 200 events recorded in this process, oldest first.
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(QUrl detailsPage READ detailsPage CONSTANT)

public:
    struct Options {
        // The reporter's own folder; empty: nothing is read or written.
        QString folder;
        // Where batches go; one the shared HTTP rule refuses counts as none.
        QUrl endpoint;
        QString version;
        QString build;
        // The page of the product's site that lists every usage value.
        QUrl detailsPage;
        // Certificates trusted besides the system's (a test server's).
        QList<QSslCertificate> extraCaCertificates;
    };

    // The folder, endpoint, version and details page of this build, in the user's data folder.
    static Options standardOptions(const AppInfo& info);
    // "$XDG_DATA_HOME/brimvale/Usage".
    static QString standardFolder();

    UsageReporter(Defaults& defaults, Clock& clock, Options options, QObject* parent = nullptr);
    ~UsageReporter() override;

    static constexpr int kQueueLimit = 1000;
    static constexpr int kRecentLimit = 200;
    static constexpr int kBatchLimit = 100;
    static constexpr double kSendInterval = 60.0;
    static constexpr double kQuitWait = 2.0;
    static constexpr int kTimeoutMs = 20'000;
    static constexpr int kConsentVersion = 1;

    // Usage
    void used(UsageText feature) override;
    void track(UsageText event, const UsageFields& fields = {}) override;
    void show(UsageText screen) override;
    std::optional<UsageValue> usedStorageChange(const QString& iPhone, long long usedBytes) override;
    std::optional<std::pair<UsageValue, UsageValue>> newlyCleared(long long files, long long bytes) override;
    void saveFinished() override;

    // Opens a session when sharing and none runs: called once the main window is first shown.
    void start();
    // The quit path: the closing events, the memory marked as closed cleanly, and one last batch sent,
    // waiting at most 2 seconds. Runs on the application's aboutToQuit.
    void stop();
    // Stores the user's answer and turns sharing on or off; `place` names where it was given.
    void choose(bool on, UsageText place);
    // The consent sheet's and the Privacy tab's answers.
    Q_INVOKABLE void chooseFromPrompt(bool on) { choose(on, "prompt"); }
    Q_INVOKABLE void chooseFromSettings(bool on) { choose(on, "settings"); }

    // Counts a feature named by a screen. Only the names in the fixed table below count, each as the
    // program's own literal: QML cannot hand in text of its own.
    Q_INVOKABLE void usedFeature(const QString& name);
    // Opens the page listing every usage value in the browser.
    Q_INVOKABLE void openDetailsPage();
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // Facts the app adds to "app_opened" (has saved media, dark mode, …).
    void setOpeningFacts(std::function<UsageFields()> facts) { m_openingFacts = std::move(facts); }

    // The application became or stopped being the active one (also followed by itself through the
    // application's state).
    void applicationBecameActive();
    void applicationResignedActive();

    std::optional<bool> sharing() const { return m_sharing; }
    QVariant sharingValue() const { return m_sharing ? QVariant(*m_sharing) : QVariant(); }
    const QStringList& recent() const { return m_recent; }
    QUrl detailsPage() const { return m_options.detailsPage; }
    bool sessionRunning() const { return m_memory.has_value(); }
    const QString& session() const { return m_session; }
    bool isSending() const { return m_isSending; }
    const QString& folder() const { return m_options.folder; }
    const QUrl& endpoint() const { return m_options.endpoint; }
    // How often a feature was used in this session so far.
    qint64 timesUsed(std::string_view feature) const {
        const auto it = m_features.find(std::string(feature));
        return it == m_features.end() ? 0 : it->second.second;
    }

signals:
    void sharingChanged();
    void recentChanged();

private:
    struct Memory {
        double firstOpen = 0;
        std::optional<double> lastOpen;
        qint64 opens = 0;
        qint64 saves = 0;
        std::optional<QString> version;
        bool closedCleanly = true;
        // Keyed by a SHA-256 of the install's salt and the device id, never the id itself.
        std::map<QString, qint64> usedBytes;
        qint64 clearedBytes = 0;
        qint64 clearedFiles = 0;
        QString salt;

        QJsonObject toJson() const;
        static std::optional<Memory> fromJson(const QJsonObject& json);
    };
    struct Queued {
        QJsonObject common;
        QString session;
        QJsonObject event; // "i", "day", "hour", "name", "props"
        qint64 number() const;
        QString key() const;
        static std::optional<Queued> fromJson(const QJsonValue& json);
        QJsonObject toJson() const;
    };
    struct Batch {
        QByteArray body;
        std::vector<QString> sentKeys;
    };

    double nowSeconds() const;
    Memory freshMemory() const;
    std::optional<Memory> readMemory() const;
    std::vector<Queued> readQueue() const;
    void writeMemory();
    void writeQueue();
    void write(const QString& name, const QByteArray& json);
    void countActiveTime();
    QJsonObject machineFacts() const;
    QString deviceKey(const QString& iPhone) const;
    bool whileSharing() const { return m_sharing == true && m_memory.has_value(); }

    // The upload.
    void scheduleTick();
    void send();
    std::optional<Batch> nextBatch() const;
    QNetworkReply* post(QNetworkAccessManager& manager, const QByteArray& body) const;
    void sendBeforeQuitting();

    Defaults& m_defaults;
    Clock& m_clock;
    Options m_options;

    std::optional<bool> m_sharing;
    QStringList m_recent;
    std::optional<Memory> m_memory;
    std::vector<Queued> m_queue;
    QString m_session;
    QJsonObject m_common;
    qint64 m_counter = 0;
    double m_openedAt = 0;
    std::optional<double> m_activeSince;
    double m_activeSeconds = 0;
    std::map<std::string, std::pair<UsageText, qint64>> m_features;
    std::optional<UsageText> m_screen;
    double m_screenSince = 0;
    qint64 m_screens = 0;
    bool m_isSending = false;
    quint64 m_timer = 0;
    bool m_stopped = false;
    // Bumped when sharing is turned off, so that a reply to an earlier request changes nothing.
    quint64 m_generation = 0;
    std::function<UsageFields()> m_openingFacts;
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace brimvale
