#pragma once

#include <QString>
#include <QUrl>

namespace brimvale {

// The program's build-time information: its version and the addresses of the web services it talks to.
// An address that was not configured at build time is empty, and the service that needs it stays off.
struct AppInfo {
    QString productName = QStringLiteral("Brimvale");
    QString shortVersion; // "1.4.2"
    QString buildVersion; // "142": the build number updates compare
    QUrl usageEndpoint;
    QUrl lockEndpoint;
    QUrl updateFeed;
    // The host whose links an urgent notice may open.
    QString siteHost;
    // The update feed's Ed25519 public key (raw 32 bytes, base64), fixed at build time.
    QByteArray updatePublicKey;

    // What this build was configured with.
    static const AppInfo& current();
};

} // namespace brimvale
