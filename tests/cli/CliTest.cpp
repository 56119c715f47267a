/*
 * Calls the command-line tool in-process with captured output streams and checks its exit status
 * and its exact words. The fixture writes a small generated backup, an import turns it into an
 * archive, and the later commands work on that archive. Status 0 means the command did its work, 1
 * that it could not, and 2 that it finished but found or met errors. Services passed to runCli
 * stand in for a locked folder, a full disk or a read-only drive. Two helpers fork instead: one
 * runs the real binary, the other leaves an index half-changed.
 */
#include "cli/DunmereCLI.h"
#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/CoverageReport.h"
#include "core/backup/BackupLocator.h"
#include "fixture/BackupFixture.h"
#include "support/ForwardingFileOps.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    // Matches no status the tests expect, so an Outcome that was not filled in cannot pass.
    int status = -1;
    std::string out;
    std::string err;
};

Outcome runTool(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome o;
    // Without a stop token or services the tool runs on its defaults, with the real file system.
    // runToolWith() is the variant that takes services.
    o.status = cli::runCli(args, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // The final newline adds no extra entry, but blank lines inside the text are kept: "a\n\nb\n"
    // gives "a", "" and "b". The line counts in the tests rely on both.
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// A backup of three chats (a person, a group, a business person) with a few media each.
fixture::BackupPlan smallBackup() {
    fixture::RandomOptions options;
    // A fixed seed makes each call return the same plan, so a test can change one field and know
    // that the rest matches the fixture's backup.
    options.seed = 7;
    options.chats = 3;
    // The summaries below are checked against this number: 30 scanned, 30 verified, 29 after one
    // loss.
    options.media = 30;
    options.mediaSize = 2000;
    options.thumbnailShare = 0.1;
    options.unnamedShare = 0.0;
    return fixture::randomBackup(options);
}

class CliArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        backup = fixture::writeBackup(smallBackup(), tmp / "backups");
        // Only a path so far; the first import creates the folder.
        archive = tmp / "archive";
    }

    // May be called again on the same archive, where files already saved count as duplicates.
    Outcome importAll() { return runTool({"import", backup.string(), archive.string()}); }

    test::TempDir tmp;
    fs::path backup;
    fs::path archive;
};

} // namespace

TEST(CliUsageTest, MissingOrUnknownCommandsPrintUsage) {
    // A missing operand is treated like an unknown command, and command names are case-sensitive,
    // so "Inspect" is unknown. The usage text goes to the normal output and the error stream stays
    // empty.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"import", "/only-one"}, {"frobnicate", "/x"}, {"Inspect", "/x"}, {"diagnostics", "/a"}}) {
        const Outcome o = runTool(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, cli::usageText());
        EXPECT_EQ(o.err, "");
    }
    const auto usage = lines(cli::usageText());
    ASSERT_EQ(usage.size(), 12u);
    EXPECT_EQ(usage[0], "Usage:");
    EXPECT_EQ(usage[9], "");
    EXPECT_EQ(usage[11],
              "--limit N   write at most N new files this run (already-archived files do not count)");
}

TEST(CliUsageTest, LimitParsing) {
    struct Case {
        std::vector<std::string> args;
        std::optional<long long> expected;
    };
    // No value comes back both when the option is absent and when its number cannot be read, such
    // as "12 " with its trailing space or a number too large for long long. A sign is accepted,
    // the smallest long long still fits, and the first of two --limit options wins.
    const Case cases[] = {
        {{"import", "b", "a", "--limit", "x"}, std::nullopt},
        {{"import", "b", "a", "--limit"}, std::nullopt},
        {{"import", "b", "a"}, std::nullopt},
        {{"import", "b", "a", "--limit", "0"}, 0},
        {{"import", "b", "a", "--limit", "+5"}, 5},
        {{"import", "b", "a", "--limit", "-1"}, -1},
        {{"import", "b", "a", "--limit", "12 "}, std::nullopt},
        {{"import", "b", "a", "--limit", "99999999999999999999"}, std::nullopt},
        {{"import", "b", "a", "--limit", "-9223372036854775808"}, std::numeric_limits<long long>::min()},
        {{"import", "--limit", "3", "b", "--limit", "4"}, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::parseLimit(c.args), c.expected) << c.args.back();
    }
}

TEST(CliUsageTest, OperandsArePositional) {
    test::TempDir tmp;
    const fs::path cwd = fs::current_path();
    // The operand is relative and the message shows it as an absolute path, so the test needs a
    // known working directory. That directory belongs to the whole process and is put back before
    // any check.
    fs::current_path(tmp.path());
    const Outcome o = runTool({"verify", "--all", "/a"});
    fs::current_path(cwd);
    EXPECT_EQ(o.status, 1);
    // The word after "verify" is taken as the folder even though it looks like an option.
    EXPECT_EQ(o.err, "Error: no archive at " + (tmp.path() / "--all").string() + "\n");
    EXPECT_EQ(o.out, "");

    for (const std::string command : {"report", "fix-dates", "rebuild-index"}) {
        const Outcome missing = runTool({command, (tmp / "nothing").string()});
        EXPECT_EQ(missing.status, 1) << command;
        EXPECT_EQ(missing.err, "Error: no archive at " + (tmp / "nothing").string() + "\n") << command;
    }
}

TEST_F(CliArchiveTest, InspectListsWhatTheBackupHolds) {
    const Outcome o = runTool({"inspect", backup.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto l = lines(o.out);
    // The exact count guards the fixed positions checked below; an added or dropped line would
    // shift them.
    ASSERT_EQ(l.size(), 12u) << o.out;
    EXPECT_EQ(l[0], "Backup Dir:       " + backup.string());
    EXPECT_EQ(l[1], "Encrypted:        false");
    EXPECT_EQ(l[3], "ChatStorage.db:   true");
    EXPECT_EQ(l[4], "ContactsV2.db:    true");
    // The count is set by the plan, but the total size depends on the generated files, so any
    // number of KB is accepted.
    EXPECT_TRUE(std::regex_match(l[5], std::regex(R"(Media Files:      30 \(\d+ KB\))"))) << l[5];
    EXPECT_EQ(l[7], "Missing Blobs:    0");
    EXPECT_EQ(l[11].substr(0, 18), "Note:             ");
}

TEST_F(CliArchiveTest, ChatsWhoseFilesTheBackupLackedAreNotReportedSafe) {
    auto plan = smallBackup();
    // Takes files 0, 7, 14, 21 and 28 of the 30 and leaves out their content, except for those
    // that are thumbnails.
    for (std::size_t i = 0; i < plan.whatsapp.media.size(); i += 7) {
        plan.whatsapp.media[i].missingBlob = !plan.whatsapp.media[i].thumbnail;
    }
    backup = fixture::writeBackup(plan, tmp / "lacking");
    // Files the backup itself lacks are not import errors, so both the import and the check still
    // end with 0.
    ASSERT_EQ(importAll().status, 0);
    ASSERT_EQ(runTool({"verify", archive.string(), "--all"}).status, 0);
    const Outcome report = runTool({"report", archive.string()});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(std::regex_search(
        report.out, std::regex(R"(^\d+ file\(s\) not in the iPhone copy  )", std::regex::multiline)))
        << report.out;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(report.out, counts, std::regex(R"((\d+) of (\d+) chats safe to delete)")));
    // At least one chat has to be held back, whichever chats the missing files fell into.
    EXPECT_LT(std::stoi(counts[1]), std::stoi(counts[2])) << report.out;
    const Outcome csv = runTool({"report", archive.string(), "--csv"});
    EXPECT_EQ(lines(csv.out).front(), CoverageReport::kCSVHeader);
    EXPECT_NE(csv.out.find(" file(s) not in the iPhone copy\n"), std::string::npos) << csv.out;

    // An index rebuilt from the manifest holds the same chats back once it is verified again.
    ASSERT_EQ(runTool({"rebuild-index", archive.string()}).status, 0);
    ASSERT_EQ(runTool({"verify", archive.string(), "--all"}).status, 0);
    // The rebuild does not restore verification results, so the reports can match only because of
    // the verify run just before.
    EXPECT_EQ(runTool({"report", archive.string()}).out, report.out);
    EXPECT_EQ(runTool({"report", archive.string(), "--csv"}).out, csv.out);
}

TEST_F(CliArchiveTest, ImportVerifyReportRoundTrip) {
    const Outcome imported = importAll();
    ASSERT_EQ(imported.status, 0) << imported.err;
    const auto l = lines(imported.out);
    // Progress after files 1 and 26 and the last, then the summary block.
    ASSERT_GE(l.size(), 14u);
    EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(\[1/30\] imported=1 dup=0 :: .+)"))) << l[0];
    EXPECT_TRUE(std::regex_match(l[1], std::regex(R"(\[26/30\] imported=26 dup=0 :: .+)"))) << l[1];
    EXPECT_TRUE(std::regex_match(l[2], std::regex(R"(\[30/30\] imported=30 dup=0 :: .+)"))) << l[2];
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "=== IMPORT SUMMARY ===");
    EXPECT_EQ(l[5], "Status:           completed");
    EXPECT_EQ(l[6], "Total Scanned:    30");
    EXPECT_EQ(l[7], "Newly Imported:   30");
    EXPECT_EQ(l[8], "Duplicates Skip:  0");
    EXPECT_EQ(l[11], "Errors:           0");

    // The archive already holds the 30 files, so a repeated import copies nothing and counts them
    // all as duplicates.
    const Outcome again = importAll();
    EXPECT_NE(again.out.find("Duplicates Skip:  30\n"), std::string::npos) << again.out;

    Outcome verified = runTool({"verify", archive.string(), "--all"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(lines(verified.out), (std::vector<std::string>{"[30/30] verified", "", "=== VERIFY SUMMARY ===",
                                                             "Checked:          30", "OK:               30",
                                                             "Missing:          0", "Size mismatch:    0",
                                                             "Hash mismatch:    0", "Skipped (recent): 0"}));

    // Every chat is verified now, so the report calls them safe.
    const Outcome report = runTool({"report", archive.string()});
    ASSERT_EQ(report.status, 0) << report.err;
    const auto r = lines(report.out);
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0].substr(0, 30), "Safe to delete                ");
    EXPECT_EQ(r[r.size() - 2], std::to_string(r.size() - 3) + " of " + std::to_string(r.size() - 3) +
                                   " chats safe to delete from the phone.");
    EXPECT_EQ(r.back(), CoverageReport::caveat);
    EXPECT_EQ(r[r.size() - 3], "");

    // The CSV is the report's own text, byte for byte.
    auto index = ArchiveIndexStore::openExisting(archive);
    const std::string expectedCSV = CoverageReport::build(*index, false, currentTime()).csv();
    // Closes this test's own connection before the tool opens the same database.
    index.reset();
    const Outcome csv = runTool({"report", archive.string(), "--csv"});
    EXPECT_EQ(csv.out, expectedCSV);

    // One file gone: verify reports it and exits 2 after the whole summary.
    fs::path victim;
    // Any file will do, so the first one found is taken, whatever order the folder is listed in.
    for (const auto& e : fs::recursive_directory_iterator(archive / "People")) {
        if (e.is_regular_file()) {
            victim = e.path();
            break;
        }
    }
    ASSERT_FALSE(victim.empty());
    fs::remove(victim);
    verified = runTool({"verify", archive.string(), "--all"});
    // A missing file is a finding, not a failure to run, hence 2 instead of 1.
    EXPECT_EQ(verified.status, 2);
    EXPECT_NE(verified.out.find(
                  "Missing:          1\nSize mismatch:    0\nHash mismatch:    0\nSkipped (recent): 0\n"),
              std::string::npos)
        << verified.out;
    // The due scope skips what was checked ok a moment ago, but not the failure.
    verified = runTool({"verify", archive.string()});
    EXPECT_EQ(verified.status, 2);
    EXPECT_NE(verified.out.find("Checked:          1\n"), std::string::npos) << verified.out;
    // The 29 files just found in order are skipped and the missing one is looked at again, which
    // accounts for all 30.
    EXPECT_NE(verified.out.find("Skipped (recent): 29\n"), std::string::npos) << verified.out;
}

TEST_F(CliArchiveTest, LimitAndUnmappedOptions) {
    const Outcome limited = runTool({"import", backup.string(), archive.string(), "--limit", "4"});
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_NE(limited.out.find("Newly Imported:   4\n"), std::string::npos) << limited.out;
    // A negative limit lets no new file in, as a limit of 0 would; it does not lift the limit.
    const Outcome none = runTool({"import", backup.string(), archive.string(), "--limit", "-1"});
    EXPECT_NE(none.out.find("Newly Imported:   0\n"), std::string::npos) << none.out;

    fixture::BackupPlan plan = smallBackup();
    // A backup's folder is named after this value, so the second backup lands beside the fixture's
    // and does not overwrite it.
    plan.udid = "00008110-0000000000000002";
    plan.whatsapp.chatStorage = false;
    const fs::path bare = fixture::writeBackup(plan, tmp / "backups");
    const Outcome refused = runTool({"import", bare.string(), (tmp / "other").string()});
    // Without the chat database files cannot be matched to chats. The import stops with a single
    // error line unless --allow-unmapped is given, and then the summary marks the result as
    // incomplete.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("Error: ", 0), 0u);
    EXPECT_EQ(lines(refused.err).size(), 1u);
    const Outcome allowed = runTool({"import", bare.string(), (tmp / "other").string(), "--allow-unmapped"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(allowed.out.find("Incomplete Flag:  true\n"), std::string::npos);
}

TEST_F(CliArchiveTest, FixDatesRebuildAndDiagnostics) {
    ASSERT_EQ(importAll().status, 0);
    Outcome fixed = runTool({"fix-dates", archive.string()});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    // The import has just set the dates, so there is nothing left to change.
    EXPECT_TRUE(std::regex_match(fixed.out, std::regex("Checked: \\d+  Changed: 0  Missing: 0  Failed: 0\n")))
        << fixed.out;

    const Outcome rebuilt = runTool({"rebuild-index", archive.string()});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    const auto l = lines(rebuilt.out);
    ASSERT_EQ(l.size(), 4u) << rebuilt.out;
    // The old index is renamed, not deleted, with a number in its name that the test cannot
    // predict.
    EXPECT_TRUE(
        std::regex_match(l[0], std::regex(R"(Previous index kept as: Archive Index\.\d+\.bak\.sqlite)")))
        << l[0];
    EXPECT_TRUE(std::regex_match(l[1], std::regex(R"(Runs: 1  Conversations: \d+  Items: 30  Links: \d+)")))
        << l[1];
    EXPECT_EQ(l[2], "Missing files (not restored): 0  Loose files adopted as unmapped: 0");
    EXPECT_EQ(l[3], "Verification results are not restored; run 'verify' again.");

    // Without an index but with the manifest, there is no previous index to keep.
    for (const auto& e : fs::directory_iterator(archive)) {
        // The prefix also covers the kept .bak copy and any side files of the database, so no
        // earlier index is left to be found.
        if (e.path().filename().string().starts_with("Archive Index")) {
            fs::remove(e.path());
        }
    }
    const Outcome fresh = runTool({"rebuild-index", archive.string()});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    // The output starts directly with the counts, so the line about a kept index is absent.
    EXPECT_EQ(fresh.out.rfind("Runs: 1  ", 0), 0u) << fresh.out;
}

TEST_F(CliArchiveTest, DiagnosticsWritesTheReport) {
    ASSERT_EQ(importAll().status, 0);
    const fs::path json = tmp / "diag.json";
    const Outcome diag = runTool({"diagnostics", archive.string(), json.string()});
    ASSERT_EQ(diag.status, 0) << diag.err;
    EXPECT_EQ(diag.out, "Wrote " + json.string() +
                            ". It holds counts and scrubbed error types only; read it before sharing.\n");
    // parse() throws on text that is not JSON, so a missing or cut-off report fails here as well.
    EXPECT_TRUE(nlohmann::json::parse(test::readFile(json)).is_object());
}

namespace {

// A folder lister that refuses one folder, as the system does for a folder the terminal may not read.
BackupLocator::DirectoryLister refusing(const fs::path& denied) {
    // Captures the path by value: the lister is called after this function has returned, when the
    // reference may be gone.
    return [denied](const fs::path& folder) {
        if (folder == denied) {
            throw BackupLocator::Failure::permissionDenied(folder);
        }
        return BackupLocator::listDirectory(folder);
    };
}

Outcome runToolWith(std::vector<std::string> args, const cli::Services& services = {}) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome o;
    o.status = cli::runCli(args, out, err, {}, services);
    o.out = out.str();
    o.err = err.str();
    return o;
}

} // namespace

TEST_F(CliArchiveTest, ListBackups) {
    // Points the home folder into the temporary one so that backups of whoever runs the tests are
    // not listed. With XDG_CONFIG_HOME unset the configuration is looked up under that home too.
    setenv("HOME", (tmp / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(runToolWith({"list-backups"}).out, "No iPhone backups found.\n");

    const fs::path denied = tmp / "locked";
    fs::create_directories(denied);
    const Outcome refused =
        runToolWith({"list-backups", denied.string()}, {.listDirectory = refusing(denied)});
    // A folder that cannot be read is part of the answer, not a failure, so the status stays 0.
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, "NO ACCESS: " + denied.string() + " (check the folder's permissions)\n");

    // A backup whose property lists name no device or model.
    fixture::BackupPlan anonymous = smallBackup();
    anonymous.udid = "00008110-00000000000000AA";
    anonymous.writeInfoPlist = false;
    fixture::writeBackup(anonymous, tmp / "backups");
    const Outcome listed = runToolWith({"list-backups", (tmp / "backups").string()});
    EXPECT_EQ(listed.status, 0);
    const auto l = lines(listed.out);
    // Each backup takes two lines, a title and its indented path, so two backups give four. The
    // dated one comes before the one whose date is unknown.
    ASSERT_EQ(l.size(), 4u) << listed.out;
    EXPECT_EQ(l[0].rfind("Fixture iPhone (iPhone14,5), ", 0), 0u) << l[0];
    EXPECT_EQ(l[1], "    " + backup.string());
    EXPECT_EQ(l[2], "iPhone (?), unknown date");
    EXPECT_EQ(l[3], "    " + (tmp / "backups" / anonymous.udid).string());
}

// Without a folder named, the tool also looks where this computer's backups are made: the app's
// copies folder beside the default archive folder in the Pictures folder, as the desktop names it.
TEST_F(CliArchiveTest, ListBackupsLooksInTheCopiesFolder) {
    const fs::path home = tmp / "home";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    fixture::BackupPlan plan = smallBackup();
    // A copy without its manifest database is still listed.
    plan.writeManifestDB = false;
    const fs::path copy = fixture::writeBackup(plan, home / "Pictures" / "iPhone Copies");
    auto l = lines(runToolWith({"list-backups"}).out);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1], "    " + copy.string());

    test::writeFile(home / ".config" / "user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // The configured folder replaces the default instead of adding to it: the copy in Pictures is
    // still on disk but is no longer looked for.
    EXPECT_EQ(runToolWith({"list-backups"}).out, "No iPhone backups found.\n");
    const fs::path moved = fixture::writeBackup(plan, home / "Bilder" / "iPhone Copies");
    l = lines(runToolWith({"list-backups"}).out);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1], "    " + moved.string());
}

TEST_F(CliArchiveTest, FailuresNameWhatFailedAndWhereInTheToolsWords) {
    // The archive root is a file: the folder cannot be made.
    test::writeFile(tmp / "file", "x");
    Outcome o = runTool({"import", backup.string(), (tmp / "file").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: Could not create the archive folder " + (tmp / "file").string() +
                         ": Not a directory.\n");

    // An archive inside the backup, and the backup itself as the archive: refused, nothing written.
    o = runTool({"import", backup.string(), backup.string()});
    // Both refusals come before any writing, which the two checks for leftover files below
    // confirm. An archive within the backup would alter the very data it is meant to save.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Error: The archive folder " + backup.string() +
                  " is the backup folder itself. Choose an archive folder outside the backup: a backup "
                  "is never written to.\n");
    o = runTool({"import", backup.string(), (backup / "Archive").string()});
    EXPECT_EQ(o.err, "Error: The archive folder " + (backup / "Archive").string() +
                         " is inside the backup folder " + backup.string() +
                         ". Choose an archive folder outside the backup: a backup is never written to.\n");
    EXPECT_FALSE(fs::exists(backup / "Archive"));
    EXPECT_FALSE(fs::exists(backup / ArchiveIndexStore::databaseFileName));

    // An index that is not a database: the command and the folder, then the database's reason.
    test::writeFile(tmp / "broken" / ArchiveIndexStore::databaseFileName, std::string(4096, 'x'));
    // The 4096 bytes of "x" have no SQLite header, so SQLite rejects the file. The message has to
    // name the folder the user gave before it gives that reason.
    o = runTool({"verify", (tmp / "broken").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: Could not check the archive folder " + (tmp / "broken").string() +
                         ": a database could not be used (file is not a database).\n");

    // A diagnostics file in a folder that does not exist.
    ASSERT_EQ(importAll().status, 0);
    o = runTool({"diagnostics", archive.string(), (tmp / "missing" / "d.json").string()});
    EXPECT_EQ(o.status, 1);
    // The standard library's own wording must not come through, but the path that failed must
    // still be named.
    EXPECT_EQ(o.err.find("filesystem error"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find((tmp / "missing" / "d.json").string()), std::string::npos) << o.err;
}

TEST_F(CliArchiveTest, ACancelledImportSaysSoInItsSummary) {
    std::stop_source stop;
    // Stopping before the start makes the result exact: the import ends with 0 of 30 files
    // handled, however fast the machine is.
    stop.request_stop();
    std::ostringstream out;
    std::ostringstream err;
    // Being cancelled at the user's request is not an error, so the status is 0 and the summary
    // alone tells the difference.
    ASSERT_EQ(cli::runCli({"import", backup.string(), archive.string()}, out, err, stop.get_token()), 0)
        << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("Status:           cancelled\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Note:             Import was cancelled before it finished: 0 of 30 media files were "
                        "handled. Import again to save the rest.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Import completed"), std::string::npos) << text;
}

TEST_F(CliArchiveTest, AnImportThatEndsWithErrorsExitsWith2) {
    // The drive fills after ten files: every later copy fails as a full disk does.
    struct DiskFillsUp : test::ForwardingFileOps {
        int copies = 0;
        void copyItem(const fs::path& from, const fs::path& to) override {
            // Copies 1 to 10 go through to the real file operations and 11 to 30 throw, which
            // gives the 20 errors expected below. The import has to carry on after each failure to
            // reach that number.
            if (++copies > 10) {
                throw fs::filesystem_error("No space left on device", to,
                                           std::make_error_code(std::errc::no_space_on_device));
            }
            real.copyItem(from, to);
        }
    };
    cli::Services services;
    services.archiveFileOps = std::make_shared<DiskFillsUp>();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::runCli({"import", backup.string(), archive.string()}, out, err, {}, services), 2)
        << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("Status:           completed_with_errors\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Errors:           20\n"), std::string::npos) << text;

    // Once there is room again the next import saves the rest and ends with 0.
    const Outcome again = importAll();
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("Status:           completed\n"), std::string::npos) << again.out;
}

namespace {

// Runs the real binary with an argument vector and returns its exit status.
int runBinary(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = DUNMERE_CLI_PATH;
    argv.push_back(program.data());
    // execv takes pointers to writable characters, so the arguments are copied. Both `copies` and
    // `program` must stay alive and unchanged until the call, because argv only points into them.
    std::vector<std::string> copies = args;
    for (auto& a : copies) {
        argv.push_back(a.data());
    }
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Keep the test's output clean.
        const int devNull = open("/dev/null", O_WRONLY);
        // Both streams are redirected before the program is replaced, and the new program inherits
        // them.
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output inherited
        // from the test process, and 127 is the shell's usual status for a command that could not
        // be run.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status; -1 keeps such a crash apart from the
    // expected 0, 1 and 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(CliArchiveTest, RealBinaryExitCodes) {
    EXPECT_EQ(runBinary({}), 1);
    EXPECT_EQ(runBinary({"report", (tmp / "none").string()}), 1);
    EXPECT_EQ(runBinary({"import", backup.string(), archive.string()}), 0);
    EXPECT_EQ(runBinary({"verify", archive.string(), "--all"}), 0);
    // Takes away files the index still lists, so the next check has something missing to report.
    fs::remove_all(archive / "People");
    EXPECT_EQ(runBinary({"verify", archive.string(), "--all"}), 2);
}

namespace {

// An archive on a read-only drive, as the file-system seam reports it (CI runs as root, which may
// write anywhere a mode allows).
cli::Services readOnlyDrive() {
    cli::Services services;
    // Only the answer about writing is replaced; the other probes keep their defaults.
    services.volumeProbe.isWritable = [](const fs::path&) { return false; };
    return services;
}

} // namespace

TEST_F(CliArchiveTest, TheReadingCommandsRefuseALostIndexAndImportRebuildsItFirst) {
    ASSERT_EQ(importAll().status, 0);
    const fs::path index = archive / std::string(ArchiveIndexStore::databaseFileName);
    // The side files go as well, because a write-ahead log left behind could still hold the
    // index's content.
    fs::remove(index.string() + "-wal");
    fs::remove(index.string() + "-shm");
    // SQLite opens a file of zero bytes as a valid empty database, so no error would come from the
    // database itself. The commands have to notice the loss on their own.
    test::writeFile(index, "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"verify", archive.string(), "--all"},
          {"report", archive.string()},
          {"fix-dates", archive.string()},
          {"diagnostics", archive.string(), (tmp / "d.json").string()}}) {
        const Outcome o = runTool(args);
        EXPECT_EQ(o.status, 1) << args[0];
        // A report of nothing checked or "0 of 0" chats would make a lost index look like an empty
        // archive in good order.
        EXPECT_TRUE(o.out.find("Checked:") == std::string::npos && o.out.find("0 of 0") == std::string::npos)
            << args[0] << ": " << o.out;
        EXPECT_NE(o.err.find("Run 'dunmere-cli rebuild-index " + archive.string() + "'"), std::string::npos)
            << args[0] << ": " << o.err;
    }
    // The diagnostics command has to refuse before it creates its output file.
    EXPECT_FALSE(fs::exists(tmp / "d.json"));

    const Outcome again = importAll();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.rfind("The archive index was missing or empty; rebuilt it from the manifest before "
                              "importing.\nPrevious index kept as: Archive Index.",
                              0),
              0u)
        << again.out;
    // The rebuilt index knows the 30 files again, so none is copied twice, and the check that
    // follows finds them all.
    EXPECT_NE(again.out.find("Newly Imported:   0\n"), std::string::npos) << again.out;
    const Outcome checked = runTool({"verify", archive.string(), "--all"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("Checked:          30\n"), std::string::npos) << checked.out;
}

TEST_F(CliArchiveTest, AReadOnlyArchiveIsReportedOnAndCheckedWithoutStoringResults) {
    ASSERT_EQ(importAll().status, 0);
    const Outcome writable = runTool({"report", archive.string()});
    ASSERT_EQ(writable.status, 0) << writable.err;
    // A file was lost, so the check finds something to report.
    std::string lost;
    {
        // The inner block closes the store before any file is removed and before the tool opens
        // the index.
        ArchiveIndexStore store(archive);
        store.database().query("SELECT archive_rel_path FROM media_items ORDER BY id LIMIT 1;",
                               [&](const SQLiteRow& row) { lost = *row.string(0); });
    }
    fs::remove(archive / lost);
    // Nothing may be written where the drive is read-only: no log or shared memory is made either.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::remove(archive / (std::string(ArchiveIndexStore::databaseFileName) + suffix));
    }
    const auto services = readOnlyDrive();

    const Outcome report = runToolWith({"report", archive.string()}, services);
    EXPECT_EQ(report.status, 0) << report.err;
    // The report goes by what the index holds, so the file deleted just now changes nothing in it.
    EXPECT_EQ(report.out, writable.out);
    const Outcome diagnostics =
        runToolWith({"diagnostics", archive.string(), (tmp / "d.json").string()}, services);
    EXPECT_EQ(diagnostics.status, 0) << diagnostics.err;

    const Outcome verify = runToolWith({"verify", archive.string(), "--all"}, services);
    // The missing file decides the status. That the results could not be stored is told on the
    // error stream, and the full summary is still printed.
    EXPECT_EQ(verify.status, 2) << verify.err;
    EXPECT_NE(verify.out.find("=== VERIFY SUMMARY ===\nChecked:          30\nOK:               29\n"
                              "Missing:          1\n"),
              std::string::npos)
        << verify.out;
    EXPECT_EQ(verify.err.rfind("The results could not be stored in the archive index", 0), 0u) << verify.err;
    // Opening a database in write-ahead mode normally creates these files, so finding none shows
    // that the index was read without writing to its folder.
    for (const auto& e : fs::directory_iterator(archive)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with("-wal") || name.ends_with("-shm")) << name;
    }
    // Nothing was stored, so a check on the writable drive does it all again.
    const Outcome later = runTool({"verify", archive.string()});
    // Without --all, recently checked files would be skipped. All 30 are due because the read-only
    // run left no results behind.
    EXPECT_NE(later.out.find("Checked:          30\n"), std::string::npos) << later.out;
}

namespace {

// A program killed in the middle of a change to an index in the rollback-journal mode (as an earlier
// index rebuild left it): the journal stays beside the index, for the next open to play back.
void leaveHotJournal(const fs::path& index) {
    // The change is made in a child process so that it can end without closing the database.
    // Closing it here would roll the change back and remove the journal.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The exit codes tell the parent what happened: 4 for an index that did not open, 5 for a
        // failed statement, 3 for a change made but not committed. The 2000 rows hold 1000 hex
        // characters each, about 2 MB, far more than 10 cached pages can keep in memory.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ::_exit(4);
        }
        // A page cache this small spills the change into the file long before it would commit.
        const char* change = "PRAGMA journal_mode=DELETE; PRAGMA cache_size=10; BEGIN IMMEDIATE;"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                             "INSERT INTO import_issues (run_id, source_path, reason, created_at) "
                             "SELECT 'KILLED', 'x', hex(randomblob(500)), 0 FROM n;";
        ::_exit(sqlite3_exec(db, change, nullptr, nullptr, nullptr) == SQLITE_OK ? 3 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // An empty journal would leave nothing to play back, and the tests would pass without testing
    // anything.
    ASSERT_GT(fs::file_size(index.string() + "-journal"), 0u);
}

} // namespace

TEST_F(CliArchiveTest, AJournalLeftByAKilledProgramNeverLocksTheArchive) {
    ASSERT_EQ(importAll().status, 0);
    ASSERT_EQ(runTool({"rebuild-index", archive.string()}).status, 0);
    const fs::path index = archive / std::string(ArchiveIndexStore::databaseFileName);
    const fs::path journal = index.string() + "-journal";
    const Outcome before = runTool({"report", archive.string()});
    ASSERT_EQ(before.status, 0) << before.err;

    // On a read-only archive the change cannot be undone: said plainly, with what to do about it.
    leaveHotJournal(index);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"report", archive.string()},
          {"diagnostics", archive.string(), (tmp / "d.json").string()}}) {
        // The same index and journal serve both commands, since neither may change anything on a
        // read-only drive.
        const Outcome o = runToolWith(args, readOnlyDrive());
        EXPECT_EQ(o.status, 1) << args[0];
        EXPECT_EQ(o.err,
                  "Error: The archive index at " + archive.string() +
                      " was left half-changed by a program that stopped: \"Archive Index.sqlite-journal\" "
                      "beside it holds the change to undo, and the archive is read-only, so it cannot be "
                      "undone. Make the archive writable (for example, mount its drive read-write) and run "
                      "the command again; it then undoes the change itself. Do not delete the journal: the "
                      "index would stay half-changed.\n")
            << args[0];
    }
    // The journal is the only record of how to undo the change, so a command that cannot use it
    // must leave it in place.
    EXPECT_TRUE(fs::exists(journal));

    // Where it is writable, every command plays the journal back first, and the killed change is gone.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"report", archive.string()},
                                                 {"verify", archive.string(), "--all"},
                                                 {"fix-dates", archive.string()},
                                                 {"diagnostics", archive.string(), (tmp / "d.json").string()},
                                                 {"import", backup.string(), archive.string()}}) {
        // Made anew for each command, because the one before has used up its journal.
        leaveHotJournal(index);
        const Outcome o = runTool(args);
        EXPECT_EQ(o.status, 0) << args[0] << ": " << o.err;
        EXPECT_FALSE(fs::exists(journal)) << args[0];
        // Starts at -1 so that a query that returns no row fails the check instead of passing as
        // 0.
        std::int64_t killed = -1;
        // Opened after the journal check, since opening the store could itself play a journal back
        // and hide that the command had not. It closes at the end of each round, before the next
        // change needs the index for itself.
        ArchiveIndexStore store(archive);
        store.database().query("SELECT COUNT(*) FROM import_issues WHERE run_id = 'KILLED';",
                               [&](const SQLiteRow& row) { killed = *row.int64(0); });
        EXPECT_EQ(killed, 0) << args[0];
    }
}
