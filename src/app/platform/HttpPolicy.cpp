/*
 * Decides which addresses may be contacted, builds the request for one and recognises a redirect
 * in its reply. The three steps are separate: request() does not call allows(), so a caller has to
 * check the address first and pass the finished reply to isRedirect() afterwards. No state is kept
 * between calls.
 */
#include "platform/HttpPolicy.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace brimvale {

bool HttpPolicy::allows(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    if (!url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Only a literal loopback address: a name such as "localhost" could be made to resolve elsewhere.
    QHostAddress address;
    if (!address.setAddress(url.host()))
        return false;
    // A literal address outside the loopback range parses above but is still refused here.
    return address.isLoopback();
}

QNetworkRequest HttpPolicy::request(const QUrl& url, const QList<QSslCertificate>& extraCaCertificates) {
    QNetworkRequest request(url);
    // A 3xx reply is then delivered as it stands, so its target is not contacted without having
    // gone through allows().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Connections are not kept for later requests of another manager.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls.setProtocol(QSsl::SecureProtocols);
        if (!extraCaCertificates.isEmpty()) {
            // setCaCertificates replaces the whole list, so the extras are appended to a copy of
            // the present one; setting them alone would drop the system's authorities.
            QList<QSslCertificate> cas = tls.caCertificates();
            cas.append(extraCaCertificates);
            tls.setCaCertificates(cas);
        }
        request.setSslConfiguration(tls);
    }
    return request;
}

bool HttpPolicy::isRedirect(const QNetworkReply& reply) {
    // Without an HTTP status, as after a failed connection, toInt() gives 0 and the range test
    // fails. 304 lies in the range and counts as a redirect too.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return true;
    return reply.attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

} // namespace brimvale
