// The reporter's upload: a 60-second tick, batches of at most 100 events of one session, and one last
// attempt at quit that waits at most 2 seconds.
#include "platform/Clock.h"
#include "platform/HttpPolicy.h"
#include "usage/UsageReporter.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <set>

namespace brimvale {

void UsageReporter::scheduleTick() {
    if (m_timer)
        m_clock.cancel(m_timer);
    m_timer = m_clock.schedule(kSendInterval, this, [this] {
        m_timer = 0;
        scheduleTick();
        send();
    });
}

std::optional<UsageReporter::Batch> UsageReporter::nextBatch() const {
    if (m_options.endpoint.isEmpty() || m_queue.empty())
        return std::nullopt;
    const Queued& first = m_queue.front();
    Batch batch;
    QJsonArray events;
    for (const Queued& queued : m_queue) {
        if (queued.session != first.session || events.size() == kBatchLimit)
            break;
        events.append(queued.event);
        batch.sentKeys.push_back(queued.key());
    }
    const QJsonObject body{
        {"schema", 1}, {"session", first.session}, {"common", first.common}, {"events", events}};
    batch.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return batch;
}

QNetworkReply* UsageReporter::post(QNetworkAccessManager& manager, const QByteArray& body) const {
    QNetworkRequest request = HttpPolicy::request(m_options.endpoint, m_options.extraCaCertificates);
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("User-Agent", "Brimvale");
    request.setRawHeader("Accept-Language", "*");
    return manager.post(request, body);
}

void UsageReporter::send() {
    if (!whileSharing() || m_isSending)
        return;
    auto batch = nextBatch();
    if (!batch)
        return;
    m_isSending = true;
    // A manager of its own per request: no connection, cookie or credential outlives it.
    auto* manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = post(*manager, batch->body);
    const quint64 generation = m_generation;
    connect(reply, &QNetworkReply::finished, this,
            [this, manager, reply, generation, sent = std::move(batch->sentKeys)] {
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                const bool redirect = HttpPolicy::isRedirect(*reply);
                reply->deleteLater();
                manager->deleteLater();
                m_isSending = false;
                if (generation != m_generation || !whileSharing() || !status.isValid() || redirect)
                    return;
                const int code = status.toInt();
                if (code != 400 && (code < 200 || code > 299))
                    return;
                // By key, not position: events recorded meanwhile were appended, and the cap may have
                // dropped old ones.
                const std::set<QString> keys(sent.begin(), sent.end());
                std::erase_if(m_queue, [&keys](const Queued& q) { return keys.count(q.key()) > 0; });
                writeQueue();
                if (!m_queue.empty())
                    send();
            });
}

void UsageReporter::sendBeforeQuitting() {
    auto batch = nextBatch();
    if (!batch)
        return;
    // The reply is not looked at: the batch stays queued and goes again in a later session.
    QNetworkAccessManager manager;
    QNetworkReply* reply = post(manager, batch->body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    const quint64 deadline = m_clock.schedule(kQuitWait, &loop, [&loop] { loop.quit(); });
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_clock.cancel(deadline);
    reply->abort();
    delete reply;
}

} // namespace brimvale
