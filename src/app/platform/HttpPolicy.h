#pragma once

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

class QNetworkReply;

namespace brimvale {

// The one rule for every web peer of the app: an endpoint is allowed only when it is https, or plain
// http to a loopback address (a local test server); requests never follow redirects, always check the
// peer's certificate and host name, and carry no cookies, cached replies or stored credentials.
class HttpPolicy {
public:
    // True when the app may talk to `url`: a valid absolute https address with a host, or http to a
    // loopback IP address (127.0.0.0/8, ::1). User names and passwords in the address are refused.
    static bool allows(const QUrl& url);

    // A request for `url` that follows the rule: manual redirects, peer and host checks on, nothing
    // read from or written to a cookie jar or cache. `extraCaCertificates` are trusted in addition to
    // the system's (tests trust their own server's certificate this way; the program passes none).
    static QNetworkRequest request(const QUrl& url, const QList<QSslCertificate>& extraCaCertificates = {});

    // True when the finished reply is a redirect (3xx, or a redirect target was given): the caller must
    // treat it as a failure, since the target is not followed.
    static bool isRedirect(const QNetworkReply& reply);
};

} // namespace brimvale
