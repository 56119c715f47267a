/*
 * Turns each verified update feed into two settings, the newest usable build and the notice text,
 * and derives from them the notice in force and whether a newer build fixes it. The constructor
 * replays the stored text through show() alone, while a feed goes through set(), which also stores
 * the text and reports a new notice to usage.
 */
#include "updates/NoticeCenter.h"

#include "platform/Defaults.h"
#include "usage/Usage.h"

#include <QDesktopServices>
#include <algorithm>

namespace brimvale {

NoticeCenter::NoticeCenter(Defaults& defaults, Usage& usage, const AppInfo& info, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_usage(usage), m_siteHost(info.siteHost),
      m_build(parseBuildNumber(info.buildVersion).value_or(0)),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    show(m_defaults.stringValue(QLatin1String(kNoticeKey)));
}

void NoticeCenter::received(const UpdateFeed& feed) {
    if (feed.signingValidationStatus != UpdateFeed::kSignatureVerified)
        return;

    qint64 newest = 0;
    bool any = false;
    for (const auto& item : feed.items) {
        if (!item.meetsMinimumSystem)
            continue;
        if (const auto build = parseBuildNumber(item.version)) {
            newest = any ? std::max(newest, *build) : *build;
            any = true;
        }
    }
    // Must be stored before set() below, because show() reads this key back to work out hasFix.
    m_defaults.setValue(QLatin1String(kNewestBuildKey), any ? newest : 0);

    // The first item in feed order with a text notice wins, even one this system cannot run. If no
    // item has one, set() removes the stored notice, so a verified feed withdraws it by omission.
    std::optional<QString> text;
    for (const auto& item : feed.items) {
        const auto property = item.properties.constFind(QLatin1String(kNoticeProperty));
        if (property != item.properties.cend() && property->typeId() == QMetaType::QString) {
            text = property->toString();
            break;
        }
    }
    set(text);
}

void NoticeCenter::set(const std::optional<QString>& text) {
    if (text)
        m_defaults.setValue(QLatin1String(kNoticeKey), *text);
    else
        m_defaults.remove(QLatin1String(kNoticeKey));

    // Copied before show() replaces it, so the same notice arriving with a later feed is not
    // counted again.
    const auto before = m_notice;
    show(text);
    if (m_notice && m_notice != before)
        m_usage.track("notice_shown", {{"pauses_clearing", UsageValue::flag(m_notice->pausesClearing)}});
}

void NoticeCenter::show(const std::optional<QString>& text) {
    std::optional<UrgentNotice> candidate;
    if (text) {
        candidate = UrgentNotice::fromJson(*text);
        if (candidate && !candidate->applies(m_build))
            candidate.reset();
    }

    if (candidate != m_notice) {
        m_notice = candidate;
        emit noticeChanged();
    }

    const qint64 newest = m_defaults.intValue(QLatin1String(kNewestBuildKey)).value_or(0);
    // The fix must be newer than both this build and the last affected one: with build 140 and
    // toBuild 141, newest 142 gives true and 141 gives false.
    const bool hasFix = candidate && newest > std::max(m_build, candidate->toBuild);
    if (hasFix != m_hasFix) {
        m_hasFix = hasFix;
        emit hasFixChanged();
    }
}

QUrl NoticeCenter::readMoreUrl() const {
    if (!m_notice)
        return {};
    return m_notice->readMore(m_siteHost).value_or(QUrl());
}

} // namespace brimvale

namespace brimvale {

void NoticeCenter::openReadMore() {
    const QUrl url = readMoreUrl();
    if (url.isValid() && m_openUrl)
        m_openUrl(url);
}

} // namespace brimvale
