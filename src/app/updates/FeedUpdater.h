#pragma once

#include "updates/Updater.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace brimvale {

class Clock;
class Defaults;
struct AppInfo;
class Workspace;

// The app's own updater. It reads the update feed, a JSON document at the build's feed address:
//
//   {"items": [{"version": "142", "displayVersion": "1.4.2", "minimumSystemVersion": "12",
//               "url": "https://…/Brimvale-1.4.2.tar.gz", "length": 123456,
//               "sha256": "<64 hex digits>", "signature": "<base64 Ed25519 over the raw SHA-256 digest>",
//               "properties": {"brimvale:notice": "<notice JSON>"}}]}
//
// and its detached signature at the same address with ".sig" appended (the base64 Ed25519 signature of
// the feed's bytes). Only a feed whose signature verifies against the build's public key is read at all.
// It checks once a day while automatic checks are on, and whenever the user asks; it offers the newest
// build this system can run that is newer than the running one. Installing means downloading the package
// into a private folder, checking its length, SHA-256 and signature, moving it into the download folder
// and showing it to the user in that folder; that hand-over is the step the app may postpone while busy.
// Every address must pass HttpPolicy. Main thread only.
class FeedUpdater final : public Updater {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The updater is made by the application")
    // What its own window shows.
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString offeredVersion READ offeredVersion NOTIFY stageChanged)
    Q_PROPERTY(QString windowText READ windowText NOTIFY stageChanged)
    Q_PROPERTY(bool windowVisible READ windowVisible NOTIFY stageChanged)
    Q_PROPERTY(bool working READ working NOTIFY stageChanged)
    Q_PROPERTY(bool canInstall READ canInstall NOTIFY stageChanged)
    // "Later" while a build is offered, "Stop" while it downloads; empty when neither applies.
    Q_PROPERTY(QString putOffLabel READ putOffLabel NOTIFY stageChanged)

public:
    enum class Stage { hidden, checking, upToDate, offering, downloading, waitingForApp, handedOver, failed };
    Q_ENUM(Stage)

    static constexpr auto kChecksKey = "UpdaterChecksAutomatically";
    static constexpr auto kDownloadsKey = "UpdaterDownloadsAutomatically";
    static constexpr auto kLastCheckKey = "UpdaterLastCheck";
    static constexpr double kCheckIntervalSeconds = 24 * 60 * 60;
    // The first scheduled check waits this long after start, so start-up stays quick.
    static constexpr double kFirstCheckDelaySeconds = 60;
    // A request that receives nothing for this long is given up.
    static constexpr double kStallSeconds = 30;
    static constexpr qint64 kMaximumFeedBytes = 1 << 20;

    struct Options {
        QUrl feedUrl;
        QByteArray publicKey; // raw 32 bytes
        qint64 currentBuild = 0;
        QString systemVersion; // the running system's version, compared with the items' minimum
        QString downloadFolder;
        // Shows the checked package to the user in the folder that holds it.
        std::function<void(const QString& packagePath)> showPackage;
        // Certificates trusted besides the system's (tests trust their own server).
        QList<QSslCertificate> extraCaCertificates;
    };

    // The options of this build: its feed, key and build number, this system's version, the user's
    // download folder, and the package shown in the file manager through `workspace` (which must outlive
    // the updater).
    static Options optionsFor(const AppInfo& info, Workspace& workspace);

    FeedUpdater(Defaults& defaults, Clock& clock, Options options, QObject* parent = nullptr);
    ~FeedUpdater() override;

    void setDelegate(UpdaterDelegate* delegate) override { m_delegate = delegate; }
    void setUserAgent(const QString& userAgent) override { m_userAgent = userAgent; }
    void setHttpHeaders(const std::map<QString, QString>& headers) override { m_headers = headers; }
    void start() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

    Stage stage() const { return m_stage; }
    QString offeredVersion() const { return m_offer ? m_offer->displayVersion : QString(); }
    QString windowText() const;
    // The window's sentence for a stage: `version` is the offered build's, `detail` the package's path
    // (handed over) or what went wrong (failed).
    static QString stageText(Stage stage, const QString& version, const QString& detail);
    bool windowVisible() const { return m_windowVisible; }
    bool working() const { return m_stage == Stage::checking || m_stage == Stage::downloading; }
    bool canInstall() const { return m_stage == Stage::offering && !m_installRequested; }
    QString putOffLabel() const;
    // Where the last checked package was placed.
    const QString& packagePath() const { return m_packagePath; }

    // The window's choices for the offered build.
    Q_INVOKABLE void install();
    Q_INVOKABLE void later();
    // Closes the window; a download or a wait for the app goes on.
    Q_INVOKABLE void closeWindow();

signals:
    void stageChanged();

private:
    enum class Purpose { feed, signature, package };
    struct Session {
        bool userInitiated = false;
    };

    bool configured() const;
    void scheduleNextCheck();
    void beginCheck(bool userInitiated);
    QNetworkReply* get(const QUrl& url, Purpose purpose);
    void armStallTimer(QNetworkReply* reply);
    void feedArrived(QNetworkReply* reply);
    void signatureArrived(QNetworkReply* reply);
    void packageData(QNetworkReply* reply);
    void packageArrived(QNetworkReply* reply);
    void offer(const UpdateItem& item);
    void download();
    void askToHandOver();
    void handOver();
    void fail(const UpdaterError& error);
    void endSession();
    void setStage(Stage stage);
    void discardDownload();
    void refreshCanCheck();
    void showWindow();

    Defaults& m_defaults;
    Clock& m_clock;
    Options m_options;
    UpdaterDelegate* m_delegate = nullptr;
    QString m_userAgent;
    std::map<QString, QString> m_headers;
    QNetworkAccessManager* m_network;
    bool m_started = false;
    quint64 m_checkTimer = 0;
    quint64 m_stallTimer = 0;
    QPointer<QNetworkReply> m_reply;
    std::optional<Session> m_session;
    bool m_checking = false;
    QByteArray m_feedBytes;
    std::optional<UpdateItem> m_offer;
    Stage m_stage = Stage::hidden;
    QString m_failure;
    QString m_packagePath;
    struct Download;
    std::unique_ptr<Download> m_download;
    bool m_packageReady = false;
    bool m_installRequested = false;
    bool m_windowVisible = false;
    bool m_lastCanCheck = false;
    quint64 m_handOverGeneration = 0;
};

// Whether a system version meets a minimum, both dotted numbers ("12", "22.04"); an empty minimum is
// always met, and text that is not a dotted number never is.
bool meetsMinimumSystemVersion(const QString& systemVersion, const QString& minimum);

} // namespace brimvale
