#include "platform/OwnerAuth.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace brimvale;

// Runs only under pam_wrapper (the App.OwnerAuthPam test preloads it): PAM then reads its service file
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
