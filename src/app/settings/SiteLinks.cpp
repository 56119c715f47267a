/*
 * Builds https addresses on one configured host and passes them to a replaceable opener, by
 * default the desktop's; an empty host or an invalid address becomes an empty QUrl, which open
 * drops without calling the opener.
 */
#include "settings/SiteLinks.h"

#include "settings/SettingsRules.h"

#include <QDesktopServices>

namespace brimvale {

SiteLinks::SiteLinks(QString host, QObject* parent)
    : QObject(parent), m_host(std::move(host)),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

QUrl SiteLinks::page(const QString& path) const {
    if (m_host.isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_host);
    url.setPath(path);
    return url.isValid() ? url : QUrl();
}

QString SiteLinks::siteName() const {
    return SettingsRules::siteName(m_host);
}

void SiteLinks::open(const QString& path) {
    const QUrl url = page(path);
    if (url.isValid() && !url.isEmpty() && m_openUrl)
        m_openUrl(url);
}

} // namespace brimvale
