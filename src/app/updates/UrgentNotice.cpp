/*
 * Reads, writes and evaluates the notices carried by the update feed. fromJson() turns text into a
 * notice only if every checked member fits, so applies() and readMore() can work on typed fields.
 * The link is stored as written and judged only in readMore(), where both the parsed URL and the
 * raw text must match the site. parseBuildNumber() stands apart and turns build texts into the
 * 64-bit numbers that applies() compares.
 */
#include "updates/UrgentNotice.h"

#include "core/model/TextUtil.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace brimvale {

namespace {

// The JSON parser stores non-negative integers as unsigned and negative ones as signed, so both
// kinds are handled: 200 takes the first branch, -5 the second. A number written as 200.0 is a
// float and gives none.
std::optional<qint64> int64Member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

} // namespace

std::optional<UrgentNotice> UrgentNotice::fromJson(const QString& json) {
    const QByteArray utf8 = json.toUtf8();
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the next test.
    const auto root = nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr,
                                            /*allow_exceptions=*/false);
    if (!root.is_object())
        return std::nullopt;

    const auto message = root.find("message");
    const auto pauses = root.find("pausesClearing");
    const auto fromBuild = int64Member(root, "fromBuild");
    const auto toBuild = int64Member(root, "toBuild");
    // The types are settled here because get_ref() and get<bool>() below would throw on a wrong
    // one.
    if (message == root.end() || !message->is_string() || pauses == root.end() || !pauses->is_boolean() ||
        !fromBuild || !toBuild)
        return std::nullopt;

    UrgentNotice notice;
    const auto& text = message->get_ref<const std::string&>();
    const std::size_t length = dunmere::text::characterCount(text);
    if (length == 0 || length > kMaximumMessageLength)
        return std::nullopt;
    notice.message = QString::fromStdString(text);
    notice.fromBuild = *fromBuild;
    notice.toBuild = *toBuild;
    notice.pausesClearing = pauses->get<bool>();
    // A missing or null link leaves the field empty, but a link of another type rejects the whole
    // notice.
    if (const auto link = root.find("link"); link != root.end() && !link->is_null()) {
        if (!link->is_string())
            return std::nullopt;
        notice.link = QString::fromStdString(link->get<std::string>());
    }
    return notice;
}

QByteArray UrgentNotice::toJson() const {
    nlohmann::json object{{"message", message.toStdString()},
                          {"fromBuild", fromBuild},
                          {"toBuild", toBuild},
                          {"pausesClearing", pausesClearing}};
    if (link)
        object["link"] = link->toStdString();
    return QByteArray::fromStdString(object.dump());
}

bool UrgentNotice::applies(qint64 build) const {
    // A range of 200 to 205 covers 203. With 200 to 150 the upper end becomes 200, so only build
    // 200 matches.
    return fromBuild <= build && build <= std::max(fromBuild, toBuild);
}

std::optional<QUrl> UrgentNotice::readMore(const QString& siteHost) const {
    if (!link || siteHost.isEmpty())
        return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != siteHost)
        return std::nullopt;

    // The parsed URL lower-cases its scheme and host, so the link's own text decides: it must begin with
    // "https://" and name exactly the site's host (after any user part, before any port).
    static const QString prefix = QStringLiteral("https://");
    if (!link->startsWith(prefix))
        return std::nullopt;
    QStringView authority = QStringView(*link).mid(prefix.size());
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority = authority.left(end);
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0)
        authority = authority.left(colon);
    if (authority != siteHost)
        return std::nullopt;
    return url;
}

std::optional<qint64> parseBuildNumber(const QString& text) {
    QStringView digits(text);
    bool negative = false;
    // At most one sign is taken off: "+200" gives 200, while a sign alone leaves no digits and
    // gives none.
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Magnitudes are gathered as negative numbers so that the smallest 64-bit value fits too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tests before multiplying, since signed overflow is undefined. At -922337203685477580 the
        // digit 8 still fits and reaches the lowest value exactly, while 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 is accepted only
        // with a minus sign.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace brimvale
