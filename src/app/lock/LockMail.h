#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

namespace brimvale {

class Clock;

// The client of the lock's code service, which e-mails a one-time code to the address on record and
// checks the code the user typed. It keeps nothing between calls: each request has its own network
// manager (no cookies, cache or credentials), follows no redirect, checks the peer's certificate and
// host, and gives up after 25 s. Without an allowed endpoint every call fails as `unavailable` and
// nothing is sent. Used on the main thread.
class LockMail {
public:
    enum class Failure { badAddress, tooMany, offline, unavailable, wrongCode, expired };

    static constexpr double kTimeoutSeconds = 25;

    // `base`: the service's address (the app's build-time lock endpoint); `trusted`: certificates
    // trusted besides the system's (tests only).
    LockMail(QUrl base, Clock& clock, QList<QSslCertificate> trusted = {});

    // Whether codes can be asked for at all: this build (or test) has an address the app may talk to.
    bool isAvailable() const;

    // The user's sentence for a failure.
    static QString message(Failure failure);

    using SendResult = std::variant<QString, Failure>; // the request id, or why not
    // Asks for a code to be e-mailed. `done` runs on the main thread unless `context` went first.
    void sendCode(const QString& email, QObject* context, std::function<void(SendResult)> done) const;
    // Checks a code for a request id; `done` gets nothing on success.
    void check(const QString& code, const QString& id, QObject* context,
               std::function<void(std::optional<Failure>)> done) const;

private:
    struct Answer {
        int status = 0; // 0 when the request never got an HTTP answer
        bool transportFailed = false;
        QHash<QString, QString> reply;
    };
    void post(const QString& path, const QHash<QString, QString>& body, QObject* context,
              std::function<void(Answer)> done) const;

    QUrl m_base;
    Clock& m_clock;
    QList<QSslCertificate> m_trusted;
};

} // namespace brimvale
