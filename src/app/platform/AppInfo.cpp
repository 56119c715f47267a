/*
 * Turns build-time macros into one constant record, filled on the first call and handed out by
 * reference from then on. The macros must expand to string literals, as QStringLiteral requires.
 */
#include "platform/AppInfo.h"

namespace brimvale {

const AppInfo& AppInfo::current() {
    static const AppInfo info = [] {
        AppInfo i;
        i.shortVersion = QStringLiteral(BRIMVALE_SHORT_VERSION);
        i.buildVersion = QStringLiteral(BRIMVALE_BUILD_VERSION);
        i.usageEndpoint = QUrl(QStringLiteral(BRIMVALE_USAGE_ENDPOINT));
        i.lockEndpoint = QUrl(QStringLiteral(BRIMVALE_LOCK_ENDPOINT));
        i.updateFeed = QUrl(QStringLiteral(BRIMVALE_UPDATE_FEED));
        i.siteHost = QStringLiteral(BRIMVALE_SITE_HOST);
        i.updatePublicKey = QByteArray(BRIMVALE_UPDATE_PUBLIC_KEY);
        return i;
    }();
    return info;
}

} // namespace brimvale
