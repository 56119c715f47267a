/*
 * Asks a web service to e-mail a code and later to check the one the user typed. Both requests go
 * through post(), which sends a JSON object of strings and reports either a transport failure or
 * an HTTP status with the reply's text fields; sendCode() and check() then turn that into a result
 * for the caller. The id that sendCode() yields has to be handed to check() along with the code.
 * Each request has its own network manager and a timeout on the shared clock.
 */
#include "lock/LockMail.h"

#include "platform/Clock.h"
#include "platform/HttpPolicy.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace brimvale {

LockMail::LockMail(QUrl base, Clock& clock, QList<QSslCertificate> trusted)
    : m_base(std::move(base)), m_clock(clock), m_trusted(std::move(trusted)) {}

// False for an invalid address as well as for one the app's HTTP policy refuses; post() then sends
// nothing.
bool LockMail::isAvailable() const {
    return m_base.isValid() && HttpPolicy::allows(m_base);
}

QString LockMail::message(Failure failure) {
    switch (failure) {
    case Failure::badAddress:
        return QCoreApplication::translate("LockMail",
                                           "We couldn't send to that address. Check it for typing mistakes.");
    case Failure::tooMany:
        return QCoreApplication::translate("LockMail",
                                           "Too many codes were asked for. Try again in an hour.");
    case Failure::offline:
        return QCoreApplication::translate(
            "LockMail", "Your computer seems to be offline. Connect to the internet and try again.");
    case Failure::unavailable:
        return QCoreApplication::translate("LockMail",
                                           "We can't send codes right now. Please try again later.");
    case Failure::wrongCode:
        return QCoreApplication::translate("LockMail",
                                           "That code isn't right. Check the latest email from us.");
    case Failure::expired:
        break;
    }
    return QCoreApplication::translate("LockMail", "That code no longer works. Ask for a new one.");
}

void LockMail::post(const QString& path, const QHash<QString, QString>& body, QObject* context,
                    std::function<void(Answer)> done) const {
    QPointer<QObject> guard(context);
    // A guarded pointer is null both when no context was given and when the context has since been
    // destroyed. This flag tells them apart: the first still gets its answer, the second gets
    // none.
    const bool hadContext = context != nullptr;
    auto deliver = [guard, hadContext, done = std::move(done)](Answer answer) {
        if (!hadContext || guard)
            done(std::move(answer));
    };
    if (!isAvailable()) {
        // No endpoint (or one the app may not talk to): nothing is sent. Answered on the next turn
        // of the event loop, like a request.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [deliver] {
                // Status 0 matches no case in sendCode() or check(), so both report
                // Failure::unavailable.
                deliver(Answer{0, false, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    QUrl url = m_base;
    QString basePath = url.path();
    // Makes a base path of "/lock" and one of "/lock/" both lead to "/lock/code".
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);

    QJsonObject json;
    for (auto it = body.begin(); it != body.end(); ++it)
        json.insert(it.key(), it.value());
    QNetworkRequest request = HttpPolicy::request(url, m_trusted);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Brimvale"));

    auto* manager = new QNetworkAccessManager();
    // A redirect is not followed, so the address or code isn't passed on to another place; its 3xx
    // status ends up as unavailable.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->post(request, QJsonDocument(json).toJson(QJsonDocument::Compact));
    // The handlers capture the clock and not this object, so a request under way needs the clock
    // to stay alive but not the LockMail.
    Clock* clock = &m_clock;
    // abort() makes the reply emit finished, so a timeout runs through the handler below like any
    // other ending. If no status had arrived by then, it counts as offline.
    const quint64 timer = clock->schedule(kTimeoutSeconds, reply, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, manager, clock, timer, deliver] {
        clock->cancel(timer);
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is tested and not reply->error(), because Qt also sets an error for answers
        // such as 403 or 410, which the callers need to tell apart.
        if (!status.isValid()) {
            answer.transportFailed = true;
        } else {
            answer.status = status.toInt();
            const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
            const QJsonObject object = document.object();
            // All or nothing: a single value that isn't text leaves the reply empty. A body of
            // {"id": "a", "n": 1} therefore loses its id too.
            bool allText = document.isObject();
            for (auto it = object.begin(); allText && it != object.end(); ++it)
                allText = it.value().isString();
            if (allText)
                for (auto it = object.begin(); it != object.end(); ++it)
                    answer.reply.insert(it.key(), it.value().toString());
        }
        // Deleted later because this runs inside the reply's own signal.
        reply->deleteLater();
        manager->deleteLater();
        deliver(std::move(answer));
    });
}

void LockMail::sendCode(const QString& email, QObject* context, std::function<void(SendResult)> done) const {
    post(QStringLiteral("code"), {{QStringLiteral("email"), email}}, context,
         [done = std::move(done)](Answer a) {
             if (a.transportFailed)
                 return done(Failure::offline);
             switch (a.status) {
             case 200:
                 // Without an id the code could never be checked, so a 200 lacking one counts as a
                 // failure.
                 if (a.reply.contains(QStringLiteral("id")))
                     return done(a.reply.value(QStringLiteral("id")));
                 return done(Failure::unavailable);
             case 400:
             case 422:
                 return done(Failure::badAddress);
             case 429:
                 return done(Failure::tooMany);
             default:
                 return done(Failure::unavailable);
             }
         });
}

// Success rests on the status alone; the body of a 200 is ignored. A 400 or 422 has no meaning of
// its own here, unlike in sendCode(), and becomes unavailable.
void LockMail::check(const QString& code, const QString& id, QObject* context,
                     std::function<void(std::optional<Failure>)> done) const {
    post(QStringLiteral("check"), {{QStringLiteral("id"), id}, {QStringLiteral("code"), code}}, context,
         [done = std::move(done)](Answer a) {
             if (a.transportFailed)
                 return done(Failure::offline);
             switch (a.status) {
             case 200:
                 return done(std::nullopt);
             case 403:
                 return done(Failure::wrongCode);
             case 410:
                 return done(Failure::expired);
             case 429:
                 return done(Failure::tooMany);
             default:
                 return done(Failure::unavailable);
             }
         });
}

} // namespace brimvale
