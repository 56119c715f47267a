/*
 * Records usage events while the user has agreed to share them, and keeps them on disk between
 * runs. start() loads the long-lived memory and the queue of events, opens a session and records
 * the opening; track() then numbers each event, appends it to the queue and rewrites the queue
 * file. used() only adds up counts, which stop() turns into events before it records the closing.
 * Turning sharing off in choose() drops all of this state and removes the folder.
 */
#include "usage/UsageReporter.h"

#include "core/platform/Sha256.h"
#include "platform/AppInfo.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HttpPolicy.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <set>
#include <unistd.h>

namespace brimvale {

namespace {

// Times in the reporter's files are seconds since 2001-01-01 00:00:00 UTC.
constexpr double kReferenceEpoch = 978'307'200.0;
const QString kMemoryFile = QStringLiteral("memory.json");
const QString kQueueFile = QStringLiteral("queue.json");
const QString kSharingKey = QStringLiteral("UsageSharing");
const QString kConsentVersionKey = QStringLiteral("UsageConsentVersion");

QDateTime localTime(double referenceSeconds) {
    // The inverse of nowSeconds(): it shifts back to the Unix epoch and rounds to the nearest
    // millisecond.
    return QDateTime::fromMSecsSinceEpoch(std::llround((referenceSeconds + kReferenceEpoch) * 1000.0));
}

// Whole days from the start of `from`'s day to the start of `to`'s, in local time; 0 when the clock
// went back.
qint64 daysBetween(double from, double to) {
    // Dates are compared, not elapsed hours: from 23:59 to 00:01 two minutes later is 1 day.
    const qint64 days = localTime(from).date().daysTo(localTime(to).date());
    return std::max<qint64>(0, days);
}

std::pair<int, int> weekOf(const QDate& date) {
    int year = 0;
    // The year returned is the one the ISO week belongs to, which can differ from the calendar
    // year. The last days of December may fall in week 1 of the next year, and then compare equal
    // to the first days of January.
    const int week = date.weekNumber(&year);
    return {year, week};
}

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // JSON numbers are doubles here. The limit lies below 2^53, so every accepted value converts
    // exactly: 3.0 gives 3, while 3.5 gives none.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// A map of text to usage values; none when one member is not a value.
std::optional<QJsonObject> valueMap(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!UsageValue::fromJson(it.value()))
            return std::nullopt;
    }
    return object;
}

QJsonObject toObject(const UsageFields& fields) {
    QJsonObject object;
    for (const auto& [key, value] : fields) {
        // A field without a value is left out rather than written as null, which valueMap() would
        // have to accept when the queue is read back.
        if (value)
            object.insert(QString::fromStdString(key), value->toJson());
    }
    return object;
}

QString newSession() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// os-release's ID and VERSION_ID ("debian", "12").
std::pair<QString, QString> osRelease() {
    // The first file that opens decides, even if it lacks one of the two keys; the second is a
    // fallback only for a file that can't be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString id;
        QString version;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const auto unquote = [](QString v) {
                // Quotes go only as a matching pair, so "12" in quotes becomes 12 and a lone quote
                // mark stays.
                if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
                    v = v.mid(1, v.size() - 2);
                return v;
            };
            if (line.startsWith(QLatin1String("ID=")))
                id = unquote(line.mid(3));
            else if (line.startsWith(QLatin1String("VERSION_ID=")))
                version = unquote(line.mid(11));
        }
        return {id, version};
    }
    return {};
}

} // namespace

UsageReporter::Options UsageReporter::standardOptions(const AppInfo& info) {
    Options options;
    options.folder = standardFolder();
    options.endpoint = info.usageEndpoint;
    options.version = info.shortVersion;
    options.build = info.buildVersion;
    // Without a site host the page stays an empty URL, which openDetailsPage() refuses to open.
    if (!info.siteHost.isEmpty())
        options.detailsPage = QUrl(QStringLiteral("https://%1/usage-data/").arg(info.siteHost));
    return options;
}

QString UsageReporter::standardFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty folder means that nothing is kept on disk: the read and write functions below
    // return early on it.
    if (data.isEmpty())
        return {};
    return data + QLatin1Char('/') + QLatin1String(Defaults::kAppDomain) + QStringLiteral("/Usage");
}

// Only prepares the reporter; recording begins with start(). nowSeconds() reads m_clock, so
// m_clock must be declared before m_openedAt, and m_openedAt before m_screenSince, because members
// are initialised in order of declaration.
UsageReporter::UsageReporter(Defaults& defaults, Clock& clock, Options options, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock), m_options(std::move(options)),
      m_session(newSession()), m_openedAt(nowSeconds()), m_screenSince(m_openedAt),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    // An endpoint the HTTP policy refuses is emptied here, once, so later code does not see it.
    if (!HttpPolicy::allows(m_options.endpoint))
        m_options.endpoint = QUrl();
    // The stored answer counts only for a consent question that was really asked.
    const auto consentVersion = m_defaults.intValue(kConsentVersionKey);
    if (consentVersion && *consentVersion > 0)
        m_sharing = m_defaults.boolValue(kSharingKey);

    // The cast fails without a GUI application, and then neither the activity tracking nor the
    // call to stop() at quitting is connected.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
            else
                applicationResignedActive();
        });
        connect(app, &QCoreApplication::aboutToQuit, this, &UsageReporter::stop);
    }
}

void UsageReporter::usedFeature(const QString& name) {
    // Maps free text to fixed words, so a caller's arbitrary string can't enter the usage data.
    // Unknown names are dropped silently, and a new screen feature must be added here to be
    // counted.
    static constexpr UsageText kScreenFeatures[] = {"settings", "space_guide", "advanced_import"};
    for (const UsageText feature : kScreenFeatures) {
        if (name == QLatin1String(feature.view().data(), static_cast<qsizetype>(feature.view().size()))) {
            used(feature);
            return;
        }
    }
}

void UsageReporter::openDetailsPage() {
    if (m_options.detailsPage.isValid() && m_openUrl)
        m_openUrl(m_options.detailsPage);
}

UsageReporter::~UsageReporter() {
    // Only stops the timer from firing into a destroyed object. The closing event comes from
    // stop(), not from here.
    if (m_timer)
        m_clock.cancel(m_timer);
}

double UsageReporter::nowSeconds() const {
    return static_cast<double>(m_clock.now().toMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

// Consent

void UsageReporter::choose(bool on, UsageText place) {
    // Both settings are stored before the early return, so repeating the same answer still records
    // the current consent version.
    m_defaults.setValue(kSharingKey, on);
    m_defaults.setValue(kConsentVersionKey, kConsentVersion);
    if (m_sharing == on)
        return;
    m_sharing = on;
    if (on) {
        emit sharingChanged();
        // start() must run before the event below: it loads the memory and puts "app_opened" first
        // in the session.
        start();
        track("sharing_turned_on", {{"place", UsageValue::word(place)}});
        return;
    }
    if (m_timer) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
    ++m_generation;
    // The salt goes with the memory. Once the file is gone, a later consent starts with a new
    // salt, and device keys no longer match the earlier ones.
    m_memory.reset();
    m_queue.clear();
    m_features.clear();
    if (!m_options.folder.isEmpty())
        QDir(m_options.folder).removeRecursively();
    emit sharingChanged();
    if (!m_recent.isEmpty()) {
        m_recent.clear();
        emit recentChanged();
    }
}

// Sessions

void UsageReporter::start() {
    // A loaded memory means that a session is already open, so a second call changes nothing.
    if (m_sharing != true || m_memory || m_stopped)
        return;
    const double now = nowSeconds();
    // A missing or unreadable memory file is treated like a first run: the fresh memory has no
    // last opening, so "first_open" becomes true.
    Memory m = readMemory().value_or(freshMemory());
    m_queue = readQueue();
    // Event numbers restart at 1 in each session. Events left in the queue keep the session they
    // were recorded in.
    m_session = newSession();
    m_counter = 0;
    m_openedAt = now;
    m_activeSeconds = 0;
    m_activeSince.reset();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        m_activeSince = now;
    m_screenSince = now;
    // Gathered once and copied into each queued event, so events from an earlier run keep the
    // facts of that run, such as its app version.
    m_common = machineFacts();

    // Facts from the callback come first, so the reporter's own values replace any with the same
    // key.
    UsageFields facts = m_openingFacts ? m_openingFacts() : UsageFields{};
    const QDate today = localTime(now).date();
    const std::optional<QDate> last =
        m.lastOpen ? std::optional<QDate>(localTime(*m.lastOpen).date()) : std::nullopt;
    // These flags compare calendar dates in local time. From Friday the 31st to Saturday the 1st,
    // the day and the month are new but the week is not.
    facts["first_open"] = UsageValue::flag(!m.lastOpen);
    facts["new_day"] = UsageValue::flag(!last || *last != today);
    facts["new_week"] = UsageValue::flag(!last || weekOf(*last) != weekOf(today));
    facts["new_month"] =
        UsageValue::flag(!last || last->year() != today.year() || last->month() != today.month());
    facts["days_since_first"] = UsageValue::count(daysBetween(m.firstOpen, now));
    // Removed first so that a value from the callback can't remain when there is no previous
    // opening.
    facts.erase("days_since_last");
    if (m.lastOpen)
        facts["days_since_last"] = UsageValue::count(daysBetween(*m.lastOpen, now));
    facts["opens"] = UsageValue::count(m.opens + 1);
    facts["saves"] = UsageValue::count(m.saves);
    // True when the previous run never reached stop(), the one place that sets the mark to true
    // after start() has cleared it.
    facts["after_crash"] = UsageValue::flag(!m.closedCleanly);
    facts.erase("updated_from");
    if (m.version && *m.version != m_options.version)
        facts["updated_from"] = UsageValue::version(*m.version);

    // The memory changes only after the facts are taken from it; otherwise "days_since_last" would
    // be 0 at every start. With 2 stored openings this one is reported as 3 and then stored as 3.
    m.opens += 1;
    m.lastOpen = now;
    m.version = m_options.version;
    m.closedCleanly = false;
    m_memory = std::move(m);
    // Written at once, so that a run that ends abruptly leaves closedCleanly false on disk.
    writeMemory();

    track("app_opened", facts);
    // show() remembers the screen even while nothing is recorded, so a screen opened before this
    // point is reported now.
    if (m_screen)
        track("screen_viewed", {{"screen", UsageValue::word(*m_screen)}});
    scheduleTick();
    send();
}

void UsageReporter::stop() {
    if (!whileSharing() || m_stopped)
        return;
    // The order matters: the active time must be added up before "app_closed" reports it, and all
    // events must be tracked before m_stopped ends the session.
    countActiveTime();
    // Each feature gives one event with its total: three uses of "search" become a single event
    // with 3 times.
    for (const auto& [name, feature] : m_features)
        track("feature_used",
              {{"feature", UsageValue::word(feature.first)}, {"times", UsageValue::count(feature.second)}});
    UsageFields props{{"seconds_open", UsageValue::seconds(nowSeconds() - m_openedAt)},
                      {"seconds_active", UsageValue::seconds(m_activeSeconds)},
                      {"screens", UsageValue::count(m_screens)}};
    if (m_screen)
        props["last_screen"] = UsageValue::word(*m_screen);
    track("app_closed", props);
    m_memory->closedCleanly = true;
    writeMemory();
    // The session is not reopened in this process.
    m_stopped = true;
    if (m_timer) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
    sendBeforeQuitting();
}

void UsageReporter::applicationBecameActive() {
    m_activeSince = nowSeconds();
}

void UsageReporter::applicationResignedActive() {
    countActiveTime();
}

void UsageReporter::countActiveTime() {
    if (!m_activeSince)
        return;
    // A clock that went back adds 0 instead of taking time away.
    m_activeSeconds += std::max(0.0, nowSeconds() - *m_activeSince);
    // Clearing the start makes a second call harmless, as when stop() follows the loss of focus:
    // the same stretch is not counted twice.
    m_activeSince.reset();
}

// Recording

void UsageReporter::track(UsageText event, const UsageFields& fields) {
    if (!whileSharing())
        return;
    // Raised before use, so the first event of a session has number 1.
    ++m_counter;
    const QDateTime local = m_clock.now().toLocalTime();
    const QDate date = local.date();
    QJsonObject record{
        {"i", m_counter},
        {"day", QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day())},
        {"hour", local.time().hour()},
        {"name", QString::fromUtf8(event.view().data(), static_cast<qsizetype>(event.view().size()))},
        {"props", toObject(fields)},
    };
    m_queue.push_back({m_common, m_session, record});
    // The oldest events give way: one event over the limit drops exactly the first.
    if (m_queue.size() > static_cast<std::size_t>(kQueueLimit))
        m_queue.erase(m_queue.begin(), m_queue.end() - kQueueLimit);
    // The whole file is rewritten for each event, so the events recorded so far outlast a crash.
    writeQueue();
    // QJsonObject keeps its keys sorted, at every level.
    m_recent << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    while (m_recent.size() > kRecentLimit)
        m_recent.removeFirst();
    emit recentChanged();
}

void UsageReporter::used(UsageText feature) {
    if (!whileSharing())
        return;
    // The key is the feature's text, and try_emplace leaves an existing count alone. A new feature
    // starts at 0 and becomes 1 on the next line. The counts stay in memory until stop().
    auto [it, inserted] = m_features.try_emplace(std::string(feature.view()), feature, 0);
    ++it->second.second;
}

void UsageReporter::show(UsageText screen) {
    // Showing the current screen again is no new view and leaves its start time untouched.
    if (m_screen && m_screen->view() == screen.view())
        return;
    const double now = nowSeconds();
    UsageFields props{{"screen", UsageValue::word(screen)}};
    // For a screen shown at second 100 and left at second 130, the next view carries 30 seconds
    // and the old screen's name. The first screen has neither field.
    if (m_screen) {
        props["from"] = UsageValue::word(*m_screen);
        props["seconds_on_previous"] = UsageValue::seconds(now - m_screenSince);
    }
    m_screen = screen;
    m_screenSince = now;
    ++m_screens;
    track("screen_viewed", props);
}

std::optional<UsageValue> UsageReporter::usedStorageChange(const QString& iPhone, long long usedBytes) {
    if (!whileSharing())
        return std::nullopt;
    const QString key = deviceKey(iPhone);
    std::optional<qint64> before;
    if (const auto it = m_memory->usedBytes.find(key); it != m_memory->usedBytes.end())
        before = it->second;
    // The new figure replaces the old one even when there was none, so the first call for a phone
    // gives no change and the second one does. The change is negative when the use has shrunk.
    m_memory->usedBytes[key] = usedBytes;
    writeMemory();
    if (!before)
        return std::nullopt;
    return UsageValue::mb(usedBytes - *before);
}

std::optional<std::pair<UsageValue, UsageValue>> UsageReporter::newlyCleared(long long files,
                                                                             long long bytes) {
    if (!whileSharing())
        return std::nullopt;
    const qint64 oldFiles = m_memory->clearedFiles;
    const qint64 oldBytes = m_memory->clearedBytes;
    // The marks only rise, and each rises on its own. With 100 files stored, a call with 120 gives
    // 20, and a later one with 110 gives 0 and keeps 120.
    m_memory->clearedFiles = std::max<qint64>(oldFiles, files);
    m_memory->clearedBytes = std::max<qint64>(oldBytes, bytes);
    writeMemory();
    return std::pair{UsageValue::count(std::max<qint64>(0, files - oldFiles)),
                     UsageValue::mb(std::max<qint64>(0, bytes - oldBytes))};
}

void UsageReporter::saveFinished() {
    if (!whileSharing())
        return;
    // Not an event of its own: the total is reported as "saves" at the next start().
    m_memory->saves += 1;
    writeMemory();
}

QString UsageReporter::deviceKey(const QString& iPhone) const {
    // Reads m_memory without a test, so callers must check whileSharing() first. The same phone
    // gives the same key as long as the salt is kept.
    const std::string salted = m_memory->salt.toStdString() + ":" + iPhone.toStdString();
    return QString::fromStdString(dunmere::platform::sha256Hex(salted));
}

QJsonObject UsageReporter::machineFacts() const {
    QJsonObject facts;
    const auto put = [&facts](const char* key, const std::optional<UsageValue>& value) {
        if (value)
            facts.insert(QLatin1String(key), value->toJson());
    };
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf() gives -1 when it has no answer, which the unsigned casts would turn into a huge
    // size. They also let the product be formed in 64 bits where long is narrower.
    if (pages > 0 && pageSize > 0)
        put("ram_gb", UsageValue::memory(static_cast<unsigned long long>(pages) *
                                         static_cast<unsigned long long>(pageSize)));
    put("app", UsageValue::version(m_options.version));
    put("build", UsageValue::version(m_options.build));
    // The server reads the operating system under this key whatever the system is.
    const auto [id, versionId] = osRelease();
    put("macos", UsageValue::system(id, versionId));
    put("language", UsageValue::language(QLocale::languageToCode(QLocale().language())));
    return facts;
}

// Files

UsageReporter::Memory UsageReporter::freshMemory() const {
    Memory m;
    m.firstOpen = nowSeconds();
    QByteArray salt(32, Qt::Uninitialized);
    // Fills the 32 bytes as eight 32-bit words from the system's generator; as hex they make 64
    // characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    m.salt = QString::fromLatin1(salt.toHex());
    return m;
}

std::optional<UsageReporter::Memory> UsageReporter::readMemory() const {
    if (m_options.folder.isEmpty())
        return std::nullopt;
    QFile file(QDir(m_options.folder).filePath(kMemoryFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::nullopt;
    auto memory = Memory::fromJson(doc.object());
    // A memory without a salt keeps its other fields and gets a new one, so that device keys are
    // not hashed from an empty salt. start() then writes it to disk.
    if (memory && memory->salt.isEmpty())
        memory->salt = freshMemory().salt;
    return memory;
}

std::vector<UsageReporter::Queued> UsageReporter::readQueue() const {
    if (m_options.folder.isEmpty())
        return {};
    QFile file(QDir(m_options.folder).filePath(kQueueFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray())
        return {};
    std::vector<Queued> queue;
    for (const QJsonValue& element : doc.array()) {
        auto queued = Queued::fromJson(element);
        if (!queued)
            return {}; // one bad element spoils the whole file
        queue.push_back(std::move(*queued));
    }
    // The same limit as in track(), applied to what the file holds: the newest events stay.
    if (queue.size() > static_cast<std::size_t>(kQueueLimit))
        queue.erase(queue.begin(), queue.end() - kQueueLimit);
    return queue;
}

void UsageReporter::writeMemory() {
    if (m_memory)
        write(kMemoryFile, QJsonDocument(m_memory->toJson()).toJson(QJsonDocument::Compact));
}

void UsageReporter::writeQueue() {
    QJsonArray array;
    for (const auto& queued : m_queue)
        array.append(queued.toJson());
    write(kQueueFile, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Writes one file whole, atomically, readable by the user only, in a folder only the user can enter.
// Failures are ignored: usage never troubles the user.
void UsageReporter::write(const QString& name, const QByteArray& json) {
    if (m_options.folder.isEmpty())
        return;
    if (!QDir().mkpath(m_options.folder))
        return;
    // Set on every write, so a folder that already existed with wider permissions is narrowed too.
    QFile::setPermissions(m_options.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so an
    // interrupted write leaves the previous file whole.
    QSaveFile file(QDir(m_options.folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Narrowed before the content is written, not after.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(json) != json.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

QJsonObject UsageReporter::Memory::toJson() const {
    QJsonObject used;
    for (const auto& [key, bytes] : usedBytes)
        used.insert(key, bytes);
    QJsonObject json{{"firstOpen", firstOpen},         {"opens", opens},    {"saves", saves},
                     {"closedCleanly", closedCleanly}, {"usedBytes", used}, {"clearedBytes", clearedBytes},
                     {"clearedFiles", clearedFiles},   {"salt", salt}};
    // Absent optional values are left out, not written as null, because fromJson() refuses a null
    // "lastOpen" or "version".
    if (lastOpen)
        json.insert("lastOpen", *lastOpen);
    if (version)
        json.insert("version", *version);
    return json;
}

std::optional<UsageReporter::Memory> UsageReporter::Memory::fromJson(const QJsonObject& json) {
    Memory m;
    const auto opens = wholeNumber(json.value("opens"));
    const auto saves = wholeNumber(json.value("saves"));
    const auto clearedBytes = wholeNumber(json.value("clearedBytes"));
    const auto clearedFiles = wholeNumber(json.value("clearedFiles"));
    // One missing or mistyped required member rejects the whole memory, and start() then begins
    // with a fresh one. A missing salt is the exception and is filled in by readMemory().
    if (!json.value("firstOpen").isDouble() || !opens || !saves || !clearedBytes || !clearedFiles ||
        !json.value("closedCleanly").isBool() || !json.value("usedBytes").isObject())
        return std::nullopt;
    m.firstOpen = json.value("firstOpen").toDouble();
    m.opens = *opens;
    m.saves = *saves;
    m.clearedBytes = *clearedBytes;
    m.clearedFiles = *clearedFiles;
    m.closedCleanly = json.value("closedCleanly").toBool();
    const QJsonObject used = json.value("usedBytes").toObject();
    for (auto it = used.begin(); it != used.end(); ++it) {
        const auto bytes = wholeNumber(it.value());
        if (!bytes)
            return std::nullopt;
        m.usedBytes[it.key()] = *bytes;
    }
    // An absent key is fine and means no earlier opening; a key that is present with a wrong type
    // rejects the memory.
    if (json.contains("lastOpen")) {
        if (!json.value("lastOpen").isDouble())
            return std::nullopt;
        m.lastOpen = json.value("lastOpen").toDouble();
    }
    if (json.contains("version")) {
        if (!json.value("version").isString())
            return std::nullopt;
        m.version = json.value("version").toString();
    }
    if (json.value("salt").isString())
        m.salt = json.value("salt").toString();
    return m;
}

qint64 UsageReporter::Queued::number() const {
    return static_cast<qint64>(event.value("i").toDouble());
}

QString UsageReporter::Queued::key() const {
    // The number alone would not do, as event 3 exists in many sessions; the session in front
    // tells them apart.
    return session + QString::number(number());
}

QJsonObject UsageReporter::Queued::toJson() const {
    return QJsonObject{{"common", common}, {"session", session}, {"event", event}};
}

std::optional<UsageReporter::Queued> UsageReporter::Queued::fromJson(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto common = valueMap(object.value("common"));
    if (!common || !object.value("session").isString() || !object.value("event").isObject())
        return std::nullopt;
    const QJsonObject event = object.value("event").toObject();
    const auto hour = wholeNumber(event.value("hour"));
    // The members are checked by type only: "day" can be any text. "common" and "props" must
    // consist wholly of usage values.
    if (!wholeNumber(event.value("i")) || !event.value("day").isString() || !hour ||
        !event.value("name").isString() || !valueMap(event.value("props")))
        return std::nullopt;
    // Only the event's own keys travel on.
    QJsonObject clean;
    for (const char* key : {"i", "day", "hour", "name", "props"})
        clean.insert(QLatin1String(key), event.value(QLatin1String(key)));
    return Queued{*common, object.value("session").toString(), clean};
}

} // namespace brimvale
