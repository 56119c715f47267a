#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <vector>

namespace brimvale {

// One build offered by the update feed.
struct UpdateItem {
    QString version;        // the build number, as text ("142")
    QString displayVersion; // the version shown to people ("1.4.2")
    QString minimumSystemVersion;
    // Whether this system meets `minimumSystemVersion` (always, when the item names none).
    bool meetsMinimumSystem = true;
    QUrl downloadUrl;
    qint64 length = 0;
    QByteArray sha256;    // 64 lower-case hexadecimal digits
    QByteArray signature; // Ed25519 over the package's SHA-256 digest, base64
    // The item's extra properties by name ("brimvale:notice" carries an urgent notice as text).
    QVariantMap properties;

    bool operator==(const UpdateItem&) const = default;
};

// A loaded update feed: its items in feed order, and whether its signature was verified.
struct UpdateFeed {
    // The only status that makes a feed count: its detached signature verified against the build's key.
    static constexpr int kSignatureVerified = 1;

    int signingValidationStatus = 0;
    std::vector<UpdateItem> items;
};

} // namespace brimvale
