#include "platform/OwnerAuth.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace brimvale;

// Runs only under pam_wrapper (the App.OwnerAuthPam tests preload it, one process per test: pam_wrapper
// reads its service folder once per process): PAM then reads its service file
// from a folder of the test's own, where pam_matrix checks a temporary password file. The system's
// PAM files are never touched.
TEST(OwnerAuthPam, ChecksTheAccountPasswordThroughTheBrimvaleService) {
    const QByteArray module = qgetenv("BRIMVALE_PAM_MATRIX");
    if (qgetenv("PAM_WRAPPER") != "1" || module.isEmpty())
        GTEST_SKIP() << "needs pam_wrapper preloaded (the App.OwnerAuthPam test)";
    dunmere::test::TempDir dir;
    const std::string user = PamOwnerAuth::currentUser().toStdString();
    ASSERT_FALSE(user.empty());
    const auto passdb = dir / "passdb";
    dunmere::test::writeFile(passdb, user + ":right horse battery:brimvale\n");
    const std::string line = module.toStdString() + " passdb=" + passdb.string() + "\n";
    dunmere::test::writeFile(dir / "services/brimvale", "auth required " + line + "account required " + line);
    ::setenv("PAM_WRAPPER_SERVICE_DIR", (dir / "services").c_str(), 1);

    PamOwnerAuth auth(QString::fromStdString(user), {QString::fromStdString((dir / "services").string())});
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
    PamOwnerAuth stranger(QStringLiteral("nobody-here"),
                          {QString::fromStdString((dir / "services").string())});
    QString password = QStringLiteral("right horse battery");
    EXPECT_FALSE(stranger.authenticate(password));
    // Without the service file the proof is not offered.
    EXPECT_FALSE(PamOwnerAuth(QString::fromStdString(user), {QString::fromStdString(dir.path().string())})
                     .canAuthenticate());
    ::unsetenv("PAM_WRAPPER_SERVICE_DIR");
}

// Where Brimvale's own service file is not installed, the proof goes through the system's fallback
// service "other" (on Debian the common auth and account stacks); with neither file there is none.
TEST(OwnerAuthPam, FallsBackToTheOtherServiceAndOffersNothingWithoutIt) {
    const QByteArray module = qgetenv("BRIMVALE_PAM_MATRIX");
    if (qgetenv("PAM_WRAPPER") != "1" || module.isEmpty())
        GTEST_SKIP() << "needs pam_wrapper preloaded (the App.OwnerAuthPam test)";
    dunmere::test::TempDir dir;
    const std::string user = PamOwnerAuth::currentUser().toStdString();
    ASSERT_FALSE(user.empty());
    const auto passdb = dir / "passdb";
    dunmere::test::writeFile(passdb, user + ":right horse battery:other\n");
    const std::string line = module.toStdString() + " passdb=" + passdb.string() + "\n";
    dunmere::test::writeFile(dir / "services/other", "auth required " + line + "account required " + line);
    ::setenv("PAM_WRAPPER_SERVICE_DIR", (dir / "services").c_str(), 1);

    const QStringList folders{QString::fromStdString((dir / "services").string())};
    PamOwnerAuth auth(QString::fromStdString(user), folders);
    EXPECT_EQ(auth.service(), QStringLiteral("other"));
    EXPECT_TRUE(auth.canAuthenticate());
    QString right = QStringLiteral("right horse battery");
    EXPECT_TRUE(auth.authenticate(right));
    QString wrong = QStringLiteral("wrong horse battery");
    EXPECT_FALSE(auth.authenticate(wrong));

    // Brimvale's own file, once installed, is the one chosen.
    dunmere::test::writeFile(dir / "services/brimvale", "auth required " + line + "account required " + line);
    EXPECT_EQ(auth.service(), QStringLiteral("brimvale"));

    // Neither file: no proof is offered, and none is tried.
    PamOwnerAuth none(QString::fromStdString(user), {QString::fromStdString((dir / "empty").string())});
    EXPECT_TRUE(none.service().isEmpty());
    EXPECT_FALSE(none.canAuthenticate());
    QString password = QStringLiteral("right horse battery");
    EXPECT_FALSE(none.authenticate(password));
    EXPECT_TRUE(password.isEmpty());
    ::unsetenv("PAM_WRAPPER_SERVICE_DIR");
}
