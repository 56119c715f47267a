/*
 * Runs one update session at a time: it loads the feed, then the feed's detached signature, picks
 * the newest suitable item, downloads and checks its package and moves it into the download
 * folder. One reply is current at a time, in m_reply, and get() routes its end to feedArrived,
 * signatureArrived or packageArrived. The session, offer, download and stage members carry the
 * state between these callbacks. Errors leave through fail(), which clears that state and tells
 * the delegate. No check runs until start() has been called with a usable configuration.
 */
#include "updates/FeedUpdater.h"

#include "core/platform/Sha256.h"
#include "platform/AppInfo.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HttpPolicy.h"
#include "platform/Workspace.h"
#include "updates/FeedSignature.h"
#include "updates/UrgentNotice.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <unistd.h>

namespace brimvale {

namespace {

constexpr auto kProductName = "Brimvale";

// Accepts only an answer with status exactly 200. Redirects need their own test because they are
// not followed and may end without a network error. Reading the body empties the reply, so call
// this once for each reply.
std::optional<QByteArray> successfulBody(QNetworkReply& reply) {
    if (reply.error() != QNetworkReply::NoError || HttpPolicy::isRedirect(reply))
        return std::nullopt;
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return std::nullopt;
    return reply.readAll();
}

// Trims surrounding white space, such as the newline at the end of a signature file, then decodes
// strictly: one invalid character gives nullopt rather than a shortened result.
std::optional<QByteArray> fromBase64(const QByteArray& text) {
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// A missing key and a value of another type both read as an empty string, so callers have one case
// to test.
QString jsonString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Call this only with bytes whose signature has been verified, because it marks the feed as
// verified without looking. Entries that are not objects are skipped; an object with missing
// fields is kept and left for offerable to turn down.
std::optional<UpdateFeed> parseFeed(const QByteArray& bytes, const QString& systemVersion) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue items = document.object().value(QLatin1String("items"));
    if (!items.isArray())
        return std::nullopt;

    UpdateFeed feed;
    feed.signingValidationStatus = UpdateFeed::kSignatureVerified;
    for (const QJsonValue& value : items.toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        UpdateItem item;
        item.version = jsonString(object, "version");
        item.displayVersion = jsonString(object, "displayVersion");
        if (item.displayVersion.isEmpty())
            item.displayVersion = item.version;
        item.minimumSystemVersion = jsonString(object, "minimumSystemVersion");
        item.meetsMinimumSystem = meetsMinimumSystemVersion(systemVersion, item.minimumSystemVersion);
        item.downloadUrl = QUrl(jsonString(object, "url"), QUrl::StrictMode);
        const QJsonValue length = object.value(QLatin1String("length"));
        // A length that is missing, not a number or not whole becomes -1, which offerable rejects
        // with its test for more than 0.
        item.length = length.isDouble() ? length.toInteger(-1) : -1;
        item.sha256 = jsonString(object, "sha256").toLatin1();
        item.signature = jsonString(object, "signature").toLatin1();
        item.properties = object.value(QLatin1String("properties")).toObject().toVariantMap();
        feed.items.push_back(std::move(item));
    }
    return feed;
}

// Whether an item carries everything a download needs and is newer than the running build.
bool offerable(const UpdateItem& item, qint64 currentBuild) {
    // packageArrived compares the digest as text, so an item whose digest has upper-case digits is
    // not offered.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const auto build = parseBuildNumber(item.version);
    // `build` must be tested before it is dereferenced, as a version may not parse. The comparison
    // is strict: build 42 is not offered to a running build 42.
    return item.meetsMinimumSystem && build && *build > currentBuild &&
           HttpPolicy::allows(item.downloadUrl) && item.length > 0 &&
           hex.match(QString::fromLatin1(item.sha256)).hasMatch() && !item.signature.isEmpty();
}

// The package's name in the download folder: the last part of its address when that is a plain file
// name, else a name of our own.
QString packageName(const UpdateItem& item) {
    // The first character must be a letter or digit, which rules out empty names and hidden ones
    // such as ".profile"; slashes and spaces do not match at all. The fallback name contains the
    // version, which offerable has already accepted as a build number.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,127}$"));
    const QString name = item.downloadUrl.fileName();
    if (plain.match(name).hasMatch())
        return name;
    return QStringLiteral("%1-update-%2").arg(QLatin1String(kProductName), item.version);
}

} // namespace

// Compares part by part as numbers, with missing parts as 0: 22.10 meets 22.9, and 22.4 meets
// 22.4.0. An empty minimum asks for nothing, but if either text is not a dotted number the answer
// is false.
bool meetsMinimumSystemVersion(const QString& systemVersion, const QString& minimum) {
    if (minimum.isEmpty())
        return true;
    // Nine digits at most keep each part within the range of toInt.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,9}(\\.\\d{1,9})*$"));
    if (!dotted.match(minimum).hasMatch() || !dotted.match(systemVersion).hasMatch())
        return false;
    const QStringList have = systemVersion.split(QLatin1Char('.'));
    const QStringList need = minimum.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(have.size(), need.size()); ++i) {
        const int a = i < have.size() ? have[i].toInt() : 0;
        const int b = i < need.size() ? need[i].toInt() : 0;
        if (a != b)
            return a > b;
    }
    return true;
}

// A package being downloaded: a file in a private folder beside the download folder, hashed and counted
// as it arrives.
struct FeedUpdater::Download {
    UpdateItem item;
    // Deletes the folder with its contents when the Download is destroyed. It is declared before
    // `file`, so the file is closed first.
    std::unique_ptr<QTemporaryDir> folder;
    QFile file;
    dunmere::platform::Sha256 hash;
    // Bytes received so far, including a chunk that went over the expected length and was not
    // written.
    qint64 bytes = 0;
};

// A key that does not decode becomes empty, which makes configured() false, so start() does
// nothing. An unreadable build number counts as 0.
FeedUpdater::Options FeedUpdater::optionsFor(const AppInfo& info, Workspace& workspace) {
    Options options;
    options.feedUrl = info.updateFeed;
    options.publicKey = fromBase64(info.updatePublicKey).value_or(QByteArray());
    options.currentBuild = parseBuildNumber(info.buildVersion).value_or(0);
    options.systemVersion = QSysInfo::productVersion();
    options.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (options.downloadFolder.isEmpty())
        options.downloadFolder = QDir::homePath();
    // Holds the workspace by reference, so it must outlive the updater that gets these options.
    options.showPackage = [&workspace](const QString& path) { workspace.reveal(path); };
    return options;
}

FeedUpdater::FeedUpdater(Defaults& defaults, Clock& clock, Options options, QObject* parent)
    : Updater(parent), m_defaults(defaults), m_clock(clock), m_options(std::move(options)),
      m_network(new QNetworkAccessManager(this)) {
    // With redirects left unfollowed, an answer comes from the address that get() has checked;
    // successfulBody and the package callbacks treat a redirect as a failure.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FeedUpdater::~FeedUpdater() {
    if (m_checkTimer)
        m_clock.cancel(m_checkTimer);
    if (m_stallTimer)
        m_clock.cancel(m_stallTimer);
    // Cleared so that nothing during teardown calls the delegate.
    m_delegate = nullptr;
    if (m_reply) {
        // abort() emits finished, so the reply is disconnected first; otherwise the handlers would
        // run while this object is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool FeedUpdater::configured() const {
    return !m_options.feedUrl.isEmpty() && HttpPolicy::allows(m_options.feedUrl) &&
           m_options.publicKey.size() == 32;
}

// Later calls do nothing. m_started is set first because both calls below read it.
void FeedUpdater::start() {
    if (m_started || !configured())
        return;
    m_started = true;
    refreshCanCheck();
    scheduleNextCheck();
}

bool FeedUpdater::automaticallyChecksForUpdates() const {
    return m_defaults.boolValue(QLatin1String(kChecksKey)).value_or(true);
}

// Rescheduling makes the setting take effect at once: off cancels the pending check, on books a
// new one.
void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    m_defaults.setValue(QLatin1String(kChecksKey), on);
    scheduleNextCheck();
}

bool FeedUpdater::automaticallyDownloadsUpdates() const {
    return m_defaults.boolValue(QLatin1String(kDownloadsKey)).value_or(false);
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool on) {
    m_defaults.setValue(QLatin1String(kDownloadsKey), on);
}

// A running download blocks a new check, but a finished package that waits for the user's choice
// does not. While the app is asked about the hand-over, a check would end the session under it.
bool FeedUpdater::canCheckForUpdates() const {
    return m_started && configured() && !m_checking && !(m_download && !m_packageReady) &&
           m_stage != Stage::waitingForApp;
}

// Compares with the last announced value, so the signal comes only on a real change. Call it after
// changing anything that canCheckForUpdates reads.
void FeedUpdater::refreshCanCheck() {
    const bool now = canCheckForUpdates();
    if (now != m_lastCanCheck) {
        m_lastCanCheck = now;
        emit canCheckForUpdatesChanged();
    }
}

// Keeps at most one check pending by cancelling the old timer first, so it can be called after any
// change to the settings or the last check time.
void FeedUpdater::scheduleNextCheck() {
    if (m_checkTimer) {
        m_clock.cancel(m_checkTimer);
        m_checkTimer = 0;
    }
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    const double now = static_cast<double>(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
    double delay = kFirstCheckDelaySeconds;
    // The next check is due one interval after the last. An overdue one still waits for the
    // first-check delay, and a stored time in the future, after the clock was set back, cannot
    // postpone it beyond one interval.
    if (const auto last = m_defaults.doubleValue(QLatin1String(kLastCheckKey)))
        delay =
            std::clamp(*last + kCheckIntervalSeconds - now, kFirstCheckDelaySeconds, kCheckIntervalSeconds);
    m_checkTimer = m_clock.schedule(delay, this, [this] {
        m_checkTimer = 0;
        beginCheck(false);
    });
}

void FeedUpdater::checkForUpdates() {
    // A build that a scheduled check left to the app (the banner) opens in the window as it is.
    if (m_session && m_offer && !m_session->userInitiated) {
        m_session->userInitiated = true;
        showWindow();
        return;
    }
    beginCheck(true);
}

void FeedUpdater::beginCheck(bool userInitiated) {
    // The timer of a scheduled check has just been used up, so a refused one books the next; a
    // refused user check leaves the schedule alone.
    if (!canCheckForUpdates()) {
        if (!userInitiated)
            scheduleNextCheck();
        return;
    }
    // An earlier offer may still be open. Ending its session first lets the delegate hear of that
    // end before the new check begins.
    if (m_session)
        endSession();
    m_session = Session{userInitiated};
    m_checking = true;
    refreshCanCheck();
    if (userInitiated)
        showWindow();
    setStage(Stage::checking);

    // Stored before the request goes out, so a check that fails counts too and is not repeated
    // before the next interval.
    m_defaults.setValue(QLatin1String(kLastCheckKey),
                        static_cast<double>(m_clock.now().toMSecsSinceEpoch()) / 1000.0);
    scheduleNextCheck();
    get(m_options.feedUrl, Purpose::feed);
}

// Callers make this their last step: an address that is not allowed ends the session through
// fail() before null is returned.
QNetworkReply* FeedUpdater::get(const QUrl& url, Purpose purpose) {
    if (!HttpPolicy::allows(url)) {
        fail(UpdaterError(UpdaterError::addressNotAllowed, "The update address is not a secure address."));
        return nullptr;
    }
    QNetworkRequest request = HttpPolicy::request(url, m_options.extraCaCertificates);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    for (const auto& [name, value] : m_headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    armStallTimer(reply);

    connect(reply, &QNetworkReply::readyRead, this, [this, reply, purpose] {
        // A late signal from a reply that is no longer current must not touch the state of the
        // present request.
        if (reply != m_reply)
            return;
        // Each arrival restarts the timer, so it limits the silence between data and not the
        // length of a whole download.
        armStallTimer(reply);
        // Package bytes are stored as they come. Feed and signature stay buffered in the reply,
        // which is aborted once more than kMaximumFeedBytes wait there.
        if (purpose == Purpose::package)
            packageData(reply);
        else if (reply->bytesAvailable() > kMaximumFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, purpose] {
        // Comes before the test for the current reply, so an outdated reply is freed too. Deletion
        // waits for the event loop, and the methods below can still read from it.
        reply->deleteLater();
        if (reply != m_reply)
            return;
        // Cleared before the result is handled, because feedArrived and signatureArrived may start
        // the next request, which sets m_reply again.
        m_reply = nullptr;
        if (m_stallTimer) {
            m_clock.cancel(m_stallTimer);
            m_stallTimer = 0;
        }
        switch (purpose) {
        case Purpose::feed:
            feedArrived(reply);
            break;
        case Purpose::signature:
            signatureArrived(reply);
            break;
        case Purpose::package:
            packageArrived(reply);
            break;
        }
    });
    return reply;
}

void FeedUpdater::armStallTimer(QNetworkReply* reply) {
    if (m_stallTimer)
        m_clock.cancel(m_stallTimer);
    // Aborting makes the reply emit finished with an error, so a stall takes the same path as any
    // other failed request.
    m_stallTimer = m_clock.schedule(kStallSeconds, reply, [this, reply] {
        m_stallTimer = 0;
        if (reply == m_reply)
            reply->abort();
    });
}

void FeedUpdater::feedArrived(QNetworkReply* reply) {
    const auto body = successfulBody(*reply);
    if (!body || body->size() > kMaximumFeedBytes) {
        fail(UpdaterError(UpdaterError::feedUnreachable, "The update feed could not be loaded."));
        return;
    }
    // The signature covers these exact bytes, so they are kept raw and not parsed until
    // signatureArrived has verified them.
    m_feedBytes = *body;
    QUrl signatureUrl = m_options.feedUrl;
    // Only the path is extended, and a query stays in place: "/feed.json?a=1" becomes
    // "/feed.json.sig?a=1".
    signatureUrl.setPath(signatureUrl.path() + QStringLiteral(".sig"));
    get(signatureUrl, Purpose::signature);
}

void FeedUpdater::signatureArrived(QNetworkReply* reply) {
    const auto body = successfulBody(*reply);
    if (!body) {
        fail(UpdaterError(UpdaterError::feedUnreachable, "The update feed's signature could not be loaded."));
        return;
    }
    const auto signature = fromBase64(*body);
    // Must stay ahead of parseFeed, which declares whatever it is given to be verified.
    if (!signature || !verifyEd25519(m_options.publicKey, m_feedBytes, *signature)) {
        fail(UpdaterError(UpdaterError::feedNotSigned, "The update feed's signature is not valid."));
        return;
    }
    const auto feed = parseFeed(m_feedBytes, m_options.systemVersion);
    m_feedBytes.clear();
    if (!feed) {
        fail(UpdaterError(UpdaterError::feedUnreadable, "The update feed could not be read."));
        return;
    }
    m_checking = false;
    refreshCanCheck();
    if (m_delegate)
        m_delegate->feedLoaded(*feed);

    const UpdateItem* best = nullptr;
    // Picks the highest build: with 40 running and 41, 43 and 42 listed, it is 43. Of two equal
    // builds the first stays. Both dereferences rely on offerable having accepted only versions
    // that parse.
    for (const auto& item : feed->items) {
        if (offerable(item, m_options.currentBuild) &&
            (!best || *parseBuildNumber(item.version) > *parseBuildNumber(best->version)))
            best = &item;
    }
    if (!best) {
        if (m_delegate)
            m_delegate->updateAborted(
                UpdaterError(UpdaterError::noUpdateFound, "No newer version was found."));
        // A scheduled check without a window ends silently; a visible window says that the version
        // is current.
        setStage(m_windowVisible ? Stage::upToDate : Stage::hidden);
        endSession();
        return;
    }
    offer(*best);
}

void FeedUpdater::offer(const UpdateItem& item) {
    // A download of another item is dropped here. One of the same item stays, and once it is ready
    // install() can hand it over directly.
    if (m_download && !(m_download->item == item))
        discardDownload();
    m_offer = item;
    if (m_session->userInitiated) {
        if (m_delegate)
            m_delegate->willHandleShowingUpdate(true, item, UpdateState{true, 0});
        setStage(Stage::offering);
        return;
    }
    // The app takes over the announcement only if its delegate supports gentle reminders and
    // declines the standard window. Without a delegate the window opens.
    const bool appShows = m_delegate && m_delegate->supportsGentleScheduledUpdateReminders() &&
                          !m_delegate->standardUserDriverShouldHandleShowingScheduledUpdate(item, false);
    if (m_delegate)
        m_delegate->willHandleShowingUpdate(!appShows, item, UpdateState{false, 0});
    if (!appShows)
        showWindow();
    setStage(Stage::offering);
    // Reached for scheduled checks alone; an offer the user asked for waits for install().
    if (automaticallyDownloadsUpdates())
        download();
}

void FeedUpdater::install() {
    if (!m_offer || m_installRequested)
        return;
    // Makes a second call do nothing until endSession clears it, and tells packageArrived to go on
    // to the hand-over when the package is complete.
    m_installRequested = true;
    showWindow();
    if (m_delegate)
        m_delegate->userMadeChoice(1, *m_offer, UpdateState{m_session && m_session->userInitiated, 0});
    if (m_download && m_packageReady)
        askToHandOver();
    else if (m_download)
        setStage(Stage::downloading);
    else
        download();
}

void FeedUpdater::later() {
    if (!m_offer)
        return;
    if (m_delegate)
        m_delegate->userMadeChoice(0, *m_offer, UpdateState{m_session && m_session->userInitiated, 0});
    m_windowVisible = false;
    // A running download is stopped through fail(), which also aborts the request and reports the
    // cancellation. A finished package is dropped together with the offer.
    if (m_download && !m_packageReady) {
        fail(UpdaterError(UpdaterError::cancelledByUser, "The update was stopped."));
        return;
    }
    discardDownload();
    setStage(Stage::hidden);
    endSession();
}

// Only the three closing stages go back to hidden; a check or download continues without its
// window. The signal is emitted in any case, because visibility has changed even when the stage
// has not.
void FeedUpdater::closeWindow() {
    m_windowVisible = false;
    if (m_stage == Stage::upToDate || m_stage == Stage::failed || m_stage == Stage::handedOver)
        m_stage = Stage::hidden;
    emit stageChanged();
}

void FeedUpdater::showWindow() {
    if (!m_windowVisible) {
        m_windowVisible = true;
        emit stageChanged();
    }
}

// Needs m_offer to be set. The Download is built locally and moved into m_download once its folder
// and file are open, so packageData finds a writable file.
void FeedUpdater::download() {
    auto download = std::make_unique<Download>();
    download->item = *m_offer;
    if (!QDir().mkpath(m_options.downloadFolder)) {
        fail(UpdaterError(UpdaterError::packageNotStored, "The download folder could not be made."));
        return;
    }
    // A private folder (0700) beside the download folder, so that the checked package moves into place by
    // a rename and nothing else sees it before it is checked.
    download->folder =
        std::make_unique<QTemporaryDir>(m_options.downloadFolder + QStringLiteral("/.tmp_update-XXXXXX"));
    download->file.setFileName(download->folder->filePath(QStringLiteral("package")));
    if (!download->folder->isValid() ||
        !download->file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(UpdaterError(UpdaterError::packageNotStored, "The update could not be saved."));
        return;
    }
    m_download = std::move(download);
    m_packageReady = false;
    refreshCanCheck();
    setStage(Stage::downloading);
    get(m_offer->downloadUrl, Purpose::package);
}

void FeedUpdater::packageData(QNetworkReply* reply) {
    if (!m_download)
        return;
    // Only the bytes of a successful answer go into the package file.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 ||
        HttpPolicy::isRedirect(*reply)) {
        reply->abort();
        return;
    }
    const QByteArray chunk = reply->readAll();
    // Counted before it is hashed or written, so the file does not grow past the expected length.
    // With a length of 1000, 900 bytes stored and a chunk of 200, the count is 1100, and
    // packageArrived reports a wrong size instead of a failed download.
    m_download->bytes += chunk.size();
    if (m_download->bytes > m_download->item.length) {
        // Longer than the signed feed says: stop reading at once.
        reply->abort();
        return;
    }
    m_download->hash.update(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    // A short write, as on a full disk, aborts the request and is reported as a failed download.
    // Nothing may use m_download after abort(), since packageArrived may already have dropped it.
    if (m_download->file.write(chunk) != chunk.size())
        reply->abort();
}

void FeedUpdater::packageArrived(QNetworkReply* reply) {
    if (!m_download)
        return;
    const bool received = reply->error() == QNetworkReply::NoError && !HttpPolicy::isRedirect(*reply) &&
                          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    // The last bytes may still be in the reply's buffer and have to be counted and hashed before
    // the comparisons below.
    if (received && reply->bytesAvailable() > 0)
        packageData(reply);
    const UpdateItem& item = m_download->item;
    // Tested before `received`, because a package that is too long was aborted and would otherwise
    // look like a connection failure. Too few bytes count as a wrong size only if the transfer
    // itself succeeded.
    if (m_download->bytes > item.length || (received && m_download->bytes != item.length)) {
        fail(UpdaterError(UpdaterError::packageLengthWrong, "The downloaded update has the wrong size."));
        return;
    }
    if (!received) {
        fail(UpdaterError(UpdaterError::downloadFailed, "The update could not be downloaded."));
        return;
    }
    const std::string hex = m_download->hash.finalHex();
    if (QByteArray::fromStdString(hex) != item.sha256) {
        fail(UpdaterError(UpdaterError::packageHashWrong, "The downloaded update is damaged."));
        return;
    }
    const auto signature = fromBase64(item.signature);
    // The package signature covers the raw 32 bytes of the SHA-256 digest, neither its hex text
    // nor the file, so the package need not be read again.
    if (!signature || !verifyEd25519(m_options.publicKey, QByteArray::fromHex(QByteArray::fromStdString(hex)),
                                     *signature)) {
        fail(UpdaterError(UpdaterError::packageNotSigned, "The downloaded update's signature is not valid."));
        return;
    }
    // flush passes Qt's buffer to the system and fsync waits until it is on disk. The order
    // matters, as fsync does not know of bytes still held by Qt.
    if (!m_download->file.flush() || ::fsync(m_download->file.handle()) != 0) {
        fail(UpdaterError(UpdaterError::packageNotStored, "The update could not be saved."));
        return;
    }
    m_download->file.close();
    m_packageReady = true;
    if (m_installRequested)
        askToHandOver();
    else
        setStage(Stage::offering);
}

void FeedUpdater::askToHandOver() {
    // Identifies this request. The delegate may keep `proceed` and call it much later; it then
    // does nothing if the updater is gone, the download was discarded or the stage has moved on.
    const quint64 generation = ++m_handOverGeneration;
    QPointer<FeedUpdater> self(this);
    auto proceed = [self, generation] {
        if (self && generation == self->m_handOverGeneration && self->m_stage == Stage::waitingForApp)
            self->handOver();
    };
    // Set before the delegate is asked, since `proceed` tests the stage and might be called at
    // once.
    setStage(Stage::waitingForApp);
    refreshCanCheck();
    if (!m_delegate || !m_delegate->shouldPostponeRelaunch(*m_offer, proceed))
        handOver();
}

void FeedUpdater::handOver() {
    const QString name = packageName(m_download->item);
    // A taken name gets a number before its extension ("Brimvale-1.6 (2).tar.gz").
    static const QRegularExpression extension(QStringLiteral("(\\.tar)?\\.[A-Za-z0-9]{1,8}$"));
    // "Brimvale-1.6.tar.gz" splits into "Brimvale-1.6" and ".tar.gz". A name without an extension
    // gets an empty suffix, so its number goes at the end.
    const auto match = extension.match(name);
    const QString suffix = match.hasMatch() && match.capturedStart() > 0 ? match.captured() : QString();
    const QString stem = name.left(name.size() - suffix.size());
    QString target = QDir(m_options.downloadFolder).filePath(name);
    // Never replaces a file: a name that is taken gets a number.
    bool moved = QFile::rename(m_download->file.fileName(), target);
    // Tries the numbers 2 to 99 and then gives up. QFile::rename also returns false for reasons
    // other than a taken name, and those end in the same error.
    for (int n = 2; !moved && n < 100; ++n) {
        target =
            QDir(m_options.downloadFolder).filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix));
        moved = QFile::rename(m_download->file.fileName(), target);
    }
    if (!moved) {
        fail(UpdaterError(UpdaterError::packageNotStored, "The update could not be saved."));
        return;
    }
    m_packagePath = target;
    // The package has already left the private folder, so only the folder is deleted. This also
    // makes a `proceed` still held by the delegate ineffective.
    discardDownload();
    showWindow();
    setStage(Stage::handedOver);
    refreshCanCheck();
    if (m_options.showPackage)
        m_options.showPackage(m_packagePath);
    endSession();
}

void FeedUpdater::fail(const UpdaterError& error) {
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        // Cleared before abort(), whose finished signal then looks outdated to the handler in
        // get(); otherwise one error would be handled twice.
        m_reply = nullptr;
        reply->abort();
    }
    discardDownload();
    m_checking = false;
    m_feedBytes.clear();
    m_failure = QString::fromStdString(error.what());
    // The delegate hears of the error before endSession tells it that the session is over.
    if (m_delegate)
        m_delegate->updateAborted(error);
    // An error appears only in a window that is already open, so a failed background check stays
    // quiet. A cancellation by the user leads to hidden in either case.
    setStage(m_windowVisible && error.code != UpdaterError::cancelledByUser ? Stage::failed : Stage::hidden);
    refreshCanCheck();
    endSession();
}

// Destroying the Download closes its file and deletes the private folder. The raised number
// cancels a hand-over that still waits for the app.
void FeedUpdater::discardDownload() {
    m_download.reset();
    m_packageReady = false;
    ++m_handOverGeneration;
}

// Leaves m_download alone, so a finished package outlives its session. The delegate is told last,
// when the state is already cleared, and only if there was a session to end.
void FeedUpdater::endSession() {
    const bool had = m_session.has_value();
    m_session.reset();
    m_offer.reset();
    m_installRequested = false;
    refreshCanCheck();
    if (had && m_delegate)
        m_delegate->updateSessionWillEnd();
}

void FeedUpdater::setStage(Stage stage) {
    if (stage != m_stage) {
        m_stage = stage;
        emit stageChanged();
    }
}

// The two labels match the two ways later() can end: "Later" leaves an offer, "Stop" cancels a
// running download. In other stages the text is empty.
QString FeedUpdater::putOffLabel() const {
    if (m_stage == Stage::offering && !m_installRequested)
        return tr("Later");
    if (m_stage == Stage::downloading)
        return tr("Stop");
    return {};
}

QString FeedUpdater::windowText() const {
    // The detail is the error text after a failure and the package path otherwise; stageText uses
    // it for the failed and handedOver stages alone.
    return stageText(m_stage, offeredVersion(), m_stage == Stage::failed ? m_failure : m_packagePath);
}

QString FeedUpdater::stageText(Stage stage, const QString& version, const QString& detail) {
    const QString product = QLatin1String(kProductName);
    switch (stage) {
    case Stage::hidden:
        return {};
    case Stage::checking:
        return tr("Checking for updates…");
    case Stage::upToDate:
        return tr("You have the newest version of %1.").arg(product);
    case Stage::offering:
        return tr("%1 %2 is available. Your saved media and settings stay as they are.")
            .arg(product, version);
    case Stage::downloading:
        return tr("Downloading and checking %1 %2…").arg(product, version);
    case Stage::waitingForApp:
        return tr("The update is ready. It opens as soon as the current save or check has finished.");
    case Stage::handedOver:
        return tr("The checked update was saved to %1. Install it from there.").arg(detail);
    case Stage::failed:
        return tr("The update could not be completed. %1").arg(detail);
    }
    return {};
}

} // namespace brimvale
