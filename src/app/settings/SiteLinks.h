#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace brimvale {

// The product's web pages that the Settings window opens in the browser: the news sign-up, the privacy
// policy and the terms, all on the site of the build's information. Without a configured site nothing
// opens.
class SiteLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Site links are made by the application")

    // The site as the tabs' sentences name it.
    Q_PROPERTY(QString siteName READ siteName CONSTANT)

public:
    explicit SiteLinks(QString host, QObject* parent = nullptr);

    // The page of `path` ("/news/"), or an empty address without a site.
    QUrl page(const QString& path) const;
    QString siteName() const;

    Q_INVOKABLE void openNews() { open(QStringLiteral("/news/")); }
    Q_INVOKABLE void openPrivacy() { open(QStringLiteral("/privacy/")); }
    Q_INVOKABLE void openTerms() { open(QStringLiteral("/terms/")); }

    // How pages are opened; by default the desktop's browser.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

private:
    void open(const QString& path);

    QString m_host;
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace brimvale
