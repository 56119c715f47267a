/*
 * Checks the file-backed secret store on real files in temp folders: a write replaces the whole
 * record or leaves the old one, and a read tells an absent record from one it cannot or will not
 * read. Errors that are hard to cause for real come from a hook that returns an errno value for
 * one chosen step and 0 for the rest. After a failed write or removal a second store without the
 * hook reads the result, so the injected error cannot affect the check.
 */
#include "platform/SecretStore.h"
#include "support/TempDir.h"

#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brimvale;
using Answer = SecretStore::Answer;
using Step = FileSecretStore::Step;

namespace {

QString q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // The mask drops the file type bits, so the result compares directly with values such as 0600.
    // As lstat was used, a link would report its own mode and not its target's.
    return st.st_mode & 07777;
}

} // namespace

TEST(FileSecretStore, WritesAPrivateFileAtomicallyAndReadsItBack) {
    dunmere::test::TempDir dir;
    // None of these three levels exists yet, so the first write has to create them.
    const auto folder = dir / "config/brimvale/lock";
    FileSecretStore store(q(folder));
    EXPECT_EQ(store.read().answer, Answer::missing);
    EXPECT_EQ(store.read().status, SecretStore::kItemNotFound);

    ASSERT_EQ(store.write(R"({"a":1})"), 0);
    ASSERT_EQ(store.write(R"({"a":2})"), 0);
    const auto read = store.read();
    EXPECT_EQ(read.answer, Answer::found);
    EXPECT_EQ(read.data, R"({"a":2})");
    // Folder and record are open to their owner only.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "lock.json"), 0600u);
    // Only the record is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    EXPECT_EQ(store.remove(), 0);
    EXPECT_EQ(store.read().answer, Answer::missing);
    EXPECT_EQ(store.remove(), 0); // already gone counts as deleted
}

TEST(FileSecretStore, TellsMissingFromUnreadable) {
    dunmere::test::TempDir dir;
    const auto folder = dir / "lock";
    std::filesystem::create_directories(folder);
    dunmere::test::writeFile(dir / "elsewhere.json", R"({"planted":true})");

    // A link in place of the record is not followed.
    std::filesystem::create_symlink(dir / "elsewhere.json", folder / "lock.json");
    // The target exists and can be read, so following the link would have given found.
    EXPECT_EQ(FileSecretStore(q(folder)).read().answer, Answer::unreadable);
    std::filesystem::remove(folder / "lock.json");

    // A folder in place of the record.
    std::filesystem::create_directory(folder / "lock.json");
    EXPECT_EQ(FileSecretStore(q(folder)).read().answer, Answer::unreadable);
    std::filesystem::remove(folder / "lock.json");

    // A link in place of the folder.
    std::filesystem::create_directory_symlink(dir / "elsewhere-folder", dir / "linked");
    // The link pointed nowhere until now. Its target gets a real record, so that unreadable can
    // only come from refusing the link.
    std::filesystem::create_directory(dir / "elsewhere-folder");
    dunmere::test::writeFile(dir / "elsewhere-folder/lock.json", "{}");
    EXPECT_EQ(FileSecretStore(q(dir / "linked")).read().answer, Answer::unreadable);

    // Permission and I/O errors, injected.
    dunmere::test::writeFile(folder / "lock.json", "{}");
    // The file itself is fine, as the last check shows; the hook's error must come out unchanged
    // as the status.
    for (Step step : {Step::openFolder, Step::openFile, Step::readFile}) {
        FileSecretStore denied(q(folder), QStringLiteral("lock.json"),
                               [step](Step s) { return s == step ? EACCES : 0; });
        const auto read = denied.read();
        EXPECT_EQ(read.answer, Answer::unreadable) << int(step);
        EXPECT_EQ(read.status, EACCES) << int(step);
    }
    EXPECT_EQ(FileSecretStore(q(folder)).read().answer, Answer::found);
}

TEST(FileSecretStore, FailedWriteKeepsTheOldRecordAndLeavesNoTemporaryFile) {
    dunmere::test::TempDir dir;
    const auto folder = dir / "lock";
    ASSERT_EQ(FileSecretStore(q(folder)).write("old"), 0);
    // Until the rename has succeeded, the old record stays under its name. A failure at writeTemp
    // or syncTemp comes after the temporary file was made, so the count of one also proves the
    // cleanup.
    for (Step step : {Step::makeFolder, Step::createTemp, Step::writeTemp, Step::syncTemp, Step::rename}) {
        FileSecretStore failing(q(folder), QStringLiteral("lock.json"),
                                [step](Step s) { return s == step ? ENOSPC : 0; });
        EXPECT_EQ(failing.write("new"), ENOSPC) << int(step);
        EXPECT_EQ(FileSecretStore(q(folder)).read().data, "old") << int(step);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << int(step);
    }
    FileSecretStore undeletable(q(folder), QStringLiteral("lock.json"),
                                [](Step s) { return s == Step::unlink ? EPERM : 0; });
    EXPECT_EQ(undeletable.remove(), EPERM);
    EXPECT_EQ(FileSecretStore(q(folder)).read().answer, Answer::found);
}

TEST(FileSecretStore, TheProgramsRecordLivesUnderTheConfigFolder) {
    dunmere::test::TempDir home;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path().string()));
    // EXPECT and not ASSERT: a failure must not skip the lines that restore the variable.
    EXPECT_EQ(FileSecretStore::standardFolder(), q(home.path() / "brimvale/lock"));
    // A null value means the variable was not set, which differs from set but empty; later tests
    // in this process get back exactly what was there.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}
