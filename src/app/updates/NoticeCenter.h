#pragma once

#include "platform/AppInfo.h"
#include "updates/UpdateFeed.h"
#include "updates/UrgentNotice.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace brimvale {

class Defaults;
class Usage;

// The urgent notice in force for this build. It is taken only from update feeds whose signature was
// verified, kept in the settings across launches (as the text the feed carried), and tells whether the
// feed already offers a build that fixes the problem. While the notice pauses clearing, the app holds
// back every advice to clear chats. One per process; main thread only.
class NoticeCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The notice center is made by the application")
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString message READ message NOTIFY noticeChanged)
    Q_PROPERTY(bool pausesClearing READ pausesClearing NOTIFY noticeChanged)
    // The notice's "Read more" address, empty when it offers none.
    Q_PROPERTY(QUrl readMore READ readMoreUrl NOTIFY noticeChanged)
    Q_PROPERTY(bool hasReadMore READ hasReadMore NOTIFY noticeChanged)
    Q_PROPERTY(bool hasFix READ hasFix NOTIFY hasFixChanged)

public:
    static constexpr auto kNoticeKey = "UrgentNotice";
    static constexpr auto kNewestBuildKey = "UrgentNoticeNewestBuild";
    static constexpr auto kNoticeProperty = "brimvale:notice";

    // Takes this build's number and the site's host from `info`, and puts the notice stored by an earlier
    // launch back in force when it still concerns this build (without an event).
    NoticeCenter(Defaults& defaults, Usage& usage, const AppInfo& info = AppInfo::current(),
                 QObject* parent = nullptr);

    // Takes the newest build and the notice of a loaded feed; a feed whose signature was not verified
    // changes nothing.
    void received(const UpdateFeed& feed);

    const std::optional<UrgentNotice>& notice() const { return m_notice; }
    bool hasFix() const { return m_hasFix; }
    qint64 build() const { return m_build; }

    bool hasNotice() const { return m_notice.has_value(); }
    QString message() const { return m_notice ? m_notice->message : QString(); }
    bool pausesClearing() const { return m_notice && m_notice->pausesClearing; }
    QUrl readMoreUrl() const;
    bool hasReadMore() const { return readMoreUrl().isValid(); }

    // Opens the notice's "Read more" address in the user's browser; does nothing when it offers none.
    Q_INVOKABLE void openReadMore();
    // How addresses are opened (the desktop's default browser unless replaced, as tests do).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

signals:
    void noticeChanged();
    void hasFixChanged();

private:
    void set(const std::optional<QString>& text);
    void show(const std::optional<QString>& text);

    Defaults& m_defaults;
    Usage& m_usage;
    QString m_siteHost;
    qint64 m_build = 0;
    std::optional<UrgentNotice> m_notice;
    bool m_hasFix = false;
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace brimvale
