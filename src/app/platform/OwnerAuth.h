#pragma once

#include <QString>
#include <QStringList>

namespace brimvale {

// Proving that the person at the computer owns the account, with the account's own password.
class OwnerAuth {
public:
    virtual ~OwnerAuth() = default;
    // Whether a proof can be asked for at all (the service is set up on this computer).
    virtual bool canAuthenticate() const = 0;
    // Checks the password; blocks, so it runs on a worker thread. The password's buffer is wiped
    // before returning, whatever the outcome.
    virtual bool authenticate(QString& password) = 0;
};

// The account password through PAM: authentication with empty passwords refused, then the account
// check. The service is "brimvale" where its file is installed (it includes the system's common auth
// and account stacks); else the system's fallback service "other", which on Debian holds those same
// common stacks; with neither file there is no proof. Nothing PAM says is logged or shown.
class PamOwnerAuth final : public OwnerAuth {
public:
    static constexpr auto kService = "brimvale";
    static constexpr auto kFallbackService = "other";

    // `serviceFolders`: where the service file is looked for (the system's PAM folders by default).
    explicit PamOwnerAuth(QString user = currentUser(), QStringList serviceFolders = defaultServiceFolders());

    static QString currentUser();
    static QStringList defaultServiceFolders();

    // The service a proof goes through now; empty when neither file is there.
    QString service() const;

    bool canAuthenticate() const override;
    bool authenticate(QString& password) override;

private:
    QString m_user;
    QStringList m_serviceFolders;
};

// Wipes a secret held in a QString, in place.
void wipe(QString& secret);
void wipe(QByteArray& secret);

} // namespace brimvale
