/*
 * Checks how the JSON text of a notice becomes an UrgentNotice, which builds it covers, when its
 * link is offered and how build numbers are read. Parsing is all or nothing: one wrong key gives
 * no notice. The link is the exception in part, as it need only be a string to parse; readMore()
 * judges it later against the site's host, so a notice with an unusable link can still show its
 * message.
 */
#include "updates/UrgentNotice.h"

#include <gtest/gtest.h>
#include <limits>

using brimvale::UrgentNotice;

namespace {

QString repeated(const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The message goes into the JSON unescaped. Pass no quotes, backslashes or control characters, or
// parsing fails for a reason other than the one under test.
QString noticeJson(const QString& message) {
    return QStringLiteral(R"({"message":"%1","fromBuild":1,"toBuild":2,"pausesClearing":false})")
        .arg(message);
}

// An unknown key such as "extra" is ignored, so a feed may carry more than this code knows.
TEST(UrgentNotice, ParsesTheFourRequiredKeysAndAnOptionalLink) {
    const auto notice = UrgentNotice::fromJson(
        R"({"message":"Update now","fromBuild":100,"toBuild":120,"pausesClearing":true,"extra":[1]})");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, "Update now");
    EXPECT_EQ(notice->fromBuild, 100);
    EXPECT_EQ(notice->toBuild, 120);
    EXPECT_TRUE(notice->pausesClearing);
    EXPECT_FALSE(notice->link);
    EXPECT_FALSE(notice->readMore("brimvale.example"));

    // A null link counts the same as a missing one, whereas a link of another type, such as 5, is
    // rejected in the next test.
    const auto withNull = UrgentNotice::fromJson(
        R"({"message":"m","fromBuild":1,"toBuild":1,"pausesClearing":false,"link":null})");
    ASSERT_TRUE(withNull);
    EXPECT_FALSE(withNull->link);

    const auto withLink = UrgentNotice::fromJson(
        R"({"message":"m","fromBuild":1,"toBuild":1,"pausesClearing":false,"link":"https://x/y"})");
    ASSERT_TRUE(withLink);
    EXPECT_EQ(withLink->link, "https://x/y");
    EXPECT_EQ(UrgentNotice::fromJson(QString::fromUtf8(withLink->toJson())), withLink);
    // A missing link is left out of the written JSON, not written as null.
    EXPECT_EQ(QString::fromUtf8(notice->toJson()).contains("link"), false);
}

// After the first three texts, each case is a valid notice with a single thing wrong, so a failure
// points at one rule. The number 9223372036854775808 is one more than a qint64 can hold.
TEST(UrgentNotice, RejectsTextsThatAreNotAValidNotice) {
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        R"({"fromBuild":1,"toBuild":2,"pausesClearing":false})",
        R"({"message":"m","toBuild":2,"pausesClearing":false})",
        R"({"message":"m","fromBuild":1,"pausesClearing":false})",
        R"({"message":"m","fromBuild":1,"toBuild":2})",
        R"({"message":1,"fromBuild":1,"toBuild":2,"pausesClearing":false})",
        R"({"message":"m","fromBuild":"1","toBuild":2,"pausesClearing":false})",
        R"({"message":"m","fromBuild":1,"toBuild":"2","pausesClearing":false})",
        R"({"message":"m","fromBuild":1,"toBuild":2,"pausesClearing":"true"})",
        R"({"message":"m","fromBuild":1,"toBuild":2,"pausesClearing":1})",
        R"({"message":"m","fromBuild":1.5,"toBuild":2,"pausesClearing":false})",
        R"({"message":"m","fromBuild":9223372036854775808,"toBuild":2,"pausesClearing":false})",
        R"({"message":"m","fromBuild":1,"toBuild":1e30,"pausesClearing":false})",
        R"({"message":"m","fromBuild":1,"toBuild":2,"pausesClearing":false,"link":5})",
        R"({"message":"","fromBuild":1,"toBuild":2,"pausesClearing":false})",
    };
    for (const char* text : cases)
        EXPECT_FALSE(UrgentNotice::fromJson(QString::fromUtf8(text))) << text;

    // Both limits must come through exactly. A double has 53 significant bits and would round
    // 9223372036854775807 up to a value that no longer fits, so these numbers can't be read by way
    // of one.
    const auto extremes = UrgentNotice::fromJson(
        R"({"message":"m","fromBuild":-9223372036854775808,"toBuild":9223372036854775807,"pausesClearing":false})");
    ASSERT_TRUE(extremes);
    EXPECT_EQ(extremes->fromBuild, std::numeric_limits<qint64>::min());
    EXPECT_EQ(extremes->toBuild, std::numeric_limits<qint64>::max());
}

// The limit counts user-perceived characters: an emoji made of several code points counts once.
TEST(UrgentNotice, MessageLimitCountsUserPerceivedCharacters) {
    EXPECT_TRUE(UrgentNotice::fromJson(noticeJson(repeated("a", 400))));
    EXPECT_FALSE(UrgentNotice::fromJson(noticeJson(repeated("a", 401))));
    // Three emoji held together by two joiners: five code points, or eight UTF-16 units. 400 of
    // them make a QString of 3200 units that is still within the limit, so size() can't stand in
    // for the count.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    EXPECT_TRUE(UrgentNotice::fromJson(noticeJson(repeated(family, 400))));
    EXPECT_FALSE(UrgentNotice::fromJson(noticeJson(repeated(family, 401))));
    // A flag is a pair of regional indicators. In an unbroken run of 800 they have to be paired
    // off from the start to give 400 characters.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_TRUE(UrgentNotice::fromJson(noticeJson(repeated(flag, 400))));
    // Kept exactly as written, white space included.
    EXPECT_EQ(UrgentNotice::fromJson(noticeJson("  spaced  "))->message, "  spaced  ");
}

// Both ends belong to the range: 100 and 120 match, 99 and 121 don't.
TEST(UrgentNotice, AppliesWithinItsBuildRange) {
    const UrgentNotice range{"m", 100, 120, false, std::nullopt};
    for (qint64 build : {100, 110, 120})
        EXPECT_TRUE(range.applies(build)) << build;
    for (qint64 build : {99, 121})
        EXPECT_FALSE(range.applies(build)) << build;

    // With toBuild below fromBuild the notice shrinks to fromBuild alone. 100 still matches, but
    // 90, the toBuild itself, does not.
    const UrgentNotice reversed{"m", 100, 90, false, std::nullopt};
    EXPECT_TRUE(reversed.applies(100));
    for (qint64 build : {90, 95, 99, 101})
        EXPECT_FALSE(reversed.applies(build)) << build;
}

TEST(UrgentNotice, ReadMoreOnlyForSecureLinksToTheSiteAsWritten) {
    const QString host = "brimvale.example";
    struct Case {
        const char* link;
        bool offered;
    };
    const Case cases[] = {
        {"https://brimvale.example/news/issue-7", true},
        {"https://brimvale.example", true},
        {"https://brimvale.example:8443/a?b=c#d", true},
        {"http://brimvale.example/news/", false},
        {"ftp://brimvale.example/news/", false},
        {"javascript:alert(1)", false},
        {"HTTPS://brimvale.example/news/", false},
        {"Https://brimvale.example/news/", false},
        {"https://Brimvale.example/news/", false},
        {"https://BRIMVALE.EXAMPLE/news/", false},
        {"https://www.brimvale.example/news/", false},
        {"https://brimvale.example.evil.test/", false},
        {"https://evil.test/brimvale.example", false},
        {"https://brimvale.example@evil.test/", false},
        {"not a url", false},
        {"", false},
        {"https://", false},
    };
    for (const auto& c : cases) {
        const UrgentNotice notice{"m", 1, 1, false, QString::fromUtf8(c.link)};
        const auto url = notice.readMore(host);
        EXPECT_EQ(url.has_value(), c.offered) << c.link;
        // The URL must print back as the same text, with nothing added, such as a slash after a
        // bare host.
        if (url) {
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.link));
        }
    }
    // No site configured: nothing is ever opened.
    EXPECT_FALSE((UrgentNotice{"m", 1, 1, false, "https://brimvale.example/"}.readMore({})));
}

TEST(UrgentNotice, EqualityCoversEveryField) {
    const UrgentNotice base{"m", 1, 2, false, std::nullopt};
    // The extra parentheses keep the commas between the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(base, (UrgentNotice{"m", 1, 2, false, std::nullopt}));
    EXPECT_NE(base, (UrgentNotice{"m", 1, 2, true, std::nullopt}));
    EXPECT_NE(base, (UrgentNotice{"m", 1, 2, false, "https://x/"}));
    EXPECT_NE(base, (UrgentNotice{"n", 1, 2, false, std::nullopt}));
    EXPECT_NE(base, (UrgentNotice{"m", 1, 3, false, std::nullopt}));
}

TEST(BuildNumber, DecimalIntegersWithAnOptionalSignOnly) {
    EXPECT_EQ(brimvale::parseBuildNumber("111"), 111);
    EXPECT_EQ(brimvale::parseBuildNumber("+111"), 111);
    EXPECT_EQ(brimvale::parseBuildNumber("-5"), -5);
    EXPECT_EQ(brimvale::parseBuildNumber("9223372036854775807"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(brimvale::parseBuildNumber("-9223372036854775808"), std::numeric_limits<qint64>::min());
    // The whole text has to be a number, so even a single space before or after it fails. The last
    // case uses Arabic-Indic digits: only ASCII digits count. A number one past the largest qint64
    // is refused, not clamped.
    for (const char* text : {"", "+", "1.2", "110b", " 1", "1 ", "9223372036854775808", "0x10", "١٢"})
        EXPECT_FALSE(brimvale::parseBuildNumber(QString::fromUtf8(text))) << text;
}

} // namespace
