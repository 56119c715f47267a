#include "platform/OwnerAuth.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace brimvale;

namespace {

// Runs only under pam_wrapper (the App.OwnerAuthPam tests preload it, one process per test: pam_wrapper
// reads its service folder once per process): PAM then reads its service file from a folder of the
// test's own, where pam_matrix checks a temporary password file giving the current user the password
// "right horse battery". The system's PAM files are never touched.
struct PamFolder {
    dunmere::test::TempDir dir;
    std::string user = PamOwnerAuth::currentUser().toStdString();
    std::string line; // a pam_matrix line over the password file

    // Writes the password file and `service`'s file; false when not under pam_wrapper.
    bool make(const std::string& service) {
        const QByteArray module = qgetenv("BRIMVALE_PAM_MATRIX");
        if (qgetenv("PAM_WRAPPER") != "1" || module.isEmpty() || user.empty())
            return false;
        dunmere::test::writeFile(dir / "passdb", user + ":right horse battery:" + service + "\n");
        line = module.toStdString() + " passdb=" + (dir / "passdb").string() + "\n";
        writeService(service);
        ::setenv("PAM_WRAPPER_SERVICE_DIR", (dir / "services").c_str(), 1);
        return true;
    }
    void writeService(const std::string& name) {
        dunmere::test::writeFile(dir / "services" / name,
                                 "auth required " + line + "account required " + line);
    }
    QStringList folders() const { return {QString::fromStdString((dir / "services").string())}; }
    ~PamFolder() { ::unsetenv("PAM_WRAPPER_SERVICE_DIR"); }
};

} // namespace

TEST(OwnerAuthPam, ChecksTheAccountPasswordThroughTheBrimvaleService) {
    PamFolder pam;
    if (!pam.make("brimvale"))
        GTEST_SKIP() << "needs pam_wrapper preloaded (the App.OwnerAuthPam test)";
    auto& dir = pam.dir;
    const std::string& user = pam.user;

    PamOwnerAuth auth(QString::fromStdString(user), pam.folders());
    EXPECT_TRUE(auth.canAuthenticate());
    const struct {
        QString password;
        bool accepted;
    } cases[] = {
        {QStringLiteral("right horse battery"), true},
        {QStringLiteral("wrong horse battery"), false},
        {QString(), false},
        {QStringLiteral("right horse battery "), false},
    };
    for (const auto& c : cases) {
        QString password = c.password;
        EXPECT_EQ(auth.authenticate(password), c.accepted) << c.password.toStdString();
        EXPECT_TRUE(password.isEmpty()); // wiped
    }
    // Another user has no entry in the password file.
    PamOwnerAuth stranger(QStringLiteral("nobody-here"), pam.folders());
    QString password = QStringLiteral("right horse battery");
    EXPECT_FALSE(stranger.authenticate(password));
    // Without the service file the proof is not offered.
    EXPECT_FALSE(PamOwnerAuth(QString::fromStdString(user), {QString::fromStdString(dir.path().string())})
                     .canAuthenticate());
}

// Where Brimvale's own service file is not installed, the proof goes through the system's fallback
// service "other" (on Debian the common auth and account stacks); with neither file there is none.
TEST(OwnerAuthPam, FallsBackToTheOtherServiceAndOffersNothingWithoutIt) {
    PamFolder pam;
    if (!pam.make("other"))
        GTEST_SKIP() << "needs pam_wrapper preloaded (the App.OwnerAuthPamFallback test)";
    auto& dir = pam.dir;
    const std::string& user = pam.user;
    PamOwnerAuth auth(QString::fromStdString(user), pam.folders());
    EXPECT_EQ(auth.service(), QStringLiteral("other"));
    EXPECT_TRUE(auth.canAuthenticate());
    QString right = QStringLiteral("right horse battery");
    EXPECT_TRUE(auth.authenticate(right));
    QString wrong = QStringLiteral("wrong horse battery");
    EXPECT_FALSE(auth.authenticate(wrong));

    // Brimvale's own file, once installed, is the one chosen.
    pam.writeService("brimvale");
    EXPECT_EQ(auth.service(), QStringLiteral("brimvale"));

    // Neither file: no proof is offered, and none is tried.
    PamOwnerAuth none(QString::fromStdString(user), {QString::fromStdString((dir / "empty").string())});
    EXPECT_TRUE(none.service().isEmpty());
    EXPECT_FALSE(none.canAuthenticate());
    QString password = QStringLiteral("right horse battery");
    EXPECT_FALSE(none.authenticate(password));
    EXPECT_TRUE(password.isEmpty());
}
