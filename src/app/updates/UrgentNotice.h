#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace brimvale {

// A short message the product's makers publish through the signed update feed to the users of some
// builds, which may also pause all advice to clear chats on the phone until a fixed build is installed.
struct UrgentNotice {
    // The longest message, in user-perceived characters.
    static constexpr std::size_t kMaximumMessageLength = 400;

    QString message;
    qint64 fromBuild = 0;
    qint64 toBuild = 0;
    bool pausesClearing = false;
    std::optional<QString> link;

    // The notice in a JSON text, or none when the text is not a valid notice: not a JSON object, a
    // required key missing or of the wrong type, a build number that is not a 64-bit integer, a link that
    // is neither text nor null, or a message that is empty or longer than the limit.
    static std::optional<UrgentNotice> fromJson(const QString& json);
    // The four required keys always, "link" only when present.
    QByteArray toJson() const;

    // Whether the notice concerns a build: from `fromBuild` to `toBuild`, or only `fromBuild` when the
    // range is reversed.
    bool applies(qint64 build) const;

    // The link "Read more" may open: only an https address on the product's own site, with the scheme and
    // the host written exactly so in the link (a URL parser would lower-case both); none otherwise, and
    // none when no site is configured.
    std::optional<QUrl> readMore(const QString& siteHost) const;

    bool operator==(const UrgentNotice&) const = default;
};

// A build number written as a decimal integer with an optional sign and digits only, as the app's own
// build and the update feed's items give it; none for any other text or a value beyond 64 bits.
std::optional<qint64> parseBuildNumber(const QString& text);

} // namespace brimvale
