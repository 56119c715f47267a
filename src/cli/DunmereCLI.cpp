/*
 * Runs one command line of the archive tool and turns the outcome into text and an exit status.
 * runCli looks the first argument up in the table from commands(), checks the argument count and
 * calls the command's function, which resolves its folders, hands the work to the core's classes
 * and prints what they return. Failures travel up as exceptions, and runCli alone turns them into
 * the error line. The command functions index args without checks of their own, so the counts in
 * the table must cover every operand they read.
 */
#include "cli/DunmereCLI.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ArchiveVerifier.h"
#include "core/archive/CoverageReport.h"
#include "core/archive/Diagnostics.h"
#include "core/archive/FileDates.h"
#include "core/archive/IndexRebuilder.h"
#include "core/archive/SyncCoordinator.h"
#include "core/backup/BackupLocator.h"
#include "core/model/ByteCount.h"
#include "core/model/DateFormat.h"
#include "core/model/TextUtil.h"
#include "core/sqlite/SQLiteError.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <pwd.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable; processEnvironment reads it.
extern char** environ;

namespace fs = std::filesystem;

namespace dunmere::cli {
namespace {

// Thrown when a command that needs an archive finds no index at its root.
struct NoArchive {
    // As resolved by absolutePath; runCli prints it in the error line.
    fs::path root;
};

// Looks for an exact match at any position, so options may stand before or after the operands. An
// argument that matches no option is not reported here.
bool hasOption(const std::vector<std::string>& args, std::string_view option) {
    for (const auto& a : args) {
        if (a == option) {
            return true;
        }
    }
    return false;
}

// A path operand as an absolute location, resolved against the working folder.
fs::path absolutePath(const std::string& operand) {
    std::error_code ec;
    // The overload with an error code does not throw, for instance when the working folder no
    // longer exists; the operand is then used as it was typed.
    fs::path p = fs::absolute(operand, ec);
    // Normalizing works on the text alone, without looking at the disk: "/data/x/../archive/"
    // becomes "/data/archive/". The trailing slash stays, which is why showPath takes it off for
    // display.
    return (ec ? fs::path(operand) : p).lexically_normal();
}

std::string showPath(const fs::path& p) {
    std::string s = p.string();
    // The length test keeps the root folder "/" from becoming an empty text.
    if (s.size() > 1 && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

// Writes one line made of an 18-character label and a value.
void labelled(std::ostream& out, std::string_view label, const std::string& value) {
    // Adds no padding of its own: the callers write each label with its trailing spaces, and the
    // values line up only while those literals keep the same width.
    out << label << value << '\n';
}

// Puts the separator before every part but the first, so an empty list gives an empty text and a
// single part stands alone.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

// The commands that only read refuse a lost index: it would show an empty archive as if that were
// its state.
void refuseLostIndex(const fs::path& root, const DiskSpace::VolumeProbe& probe) {
    if (IndexRebuilder::isLost(root, probe)) {
        throw IndexRebuilderError::indexLost(root);
    }
}

// The index for a command that does not write to it: opened read-only, so a read-only archive works.
std::unique_ptr<ArchiveIndexStore> openArchiveForReading(const fs::path& root,
                                                         const DiskSpace::VolumeProbe& probe) {
    // Has to come before the open: a lost index then gives its own error instead of being opened
    // as an empty archive or reported as no archive.
    refuseLostIndex(root, probe);
    auto index = ArchiveIndexStore::openForReading(root, probe);
    if (!index) {
        // A null result means that the root holds no index file; as an exception it reaches runCli
        // without each command having to test for it.
        throw NoArchive{root};
    }
    return index;
}

int inspect(const std::vector<std::string>& args, std::ostream& out) {
    SyncCoordinator coordinator;
    // args[1] exists because the command table asks for at least two elements, the command's name
    // included.
    const BackupInspectionResult r = coordinator.inspectBackup(absolutePath(args[1]));
    labelled(out, "Backup Dir:       ", showPath(r.backupDir));
    labelled(out, "Encrypted:        ", flag(r.isEncrypted));
    labelled(out, "Domains Found:    ", joined(r.domainsFound, ", "));
    labelled(out, "ChatStorage.db:   ", flag(r.hasChatStorage));
    labelled(out, "ContactsV2.db:    ", flag(r.hasContactsDB));
    labelled(out, "Media Files:      ",
             std::to_string(r.mediaFilesCount) + " (" + formatByteCount(r.totalMediaBytes) + ")");
    labelled(out, "Thumbnails Skip:  ", std::to_string(r.thumbnailsCount));
    labelled(out, "Missing Blobs:    ", std::to_string(r.missingBlobsCount));
    labelled(out, "Mapped to Chat:   ", std::to_string(r.mappedCount));
    labelled(out, "Unmapped:         ", std::to_string(r.unmappedCount));
    labelled(out, "Incomplete Flag:  ", flag(r.sourceMayBeIncomplete));
    labelled(out, "Note:             ", r.completenessNote);
    return 0;
}

int import(const std::vector<std::string>& args, std::ostream& out, std::stop_token stop,
           const Services& services) {
    // Called by the coordinator if it had to rebuild the index; the captured stream belongs to the
    // caller and outlives the import call.
    const auto sayRebuilt = [&](const IndexRebuilder::Result& r) {
        out << "The archive index was missing or empty; rebuilt it from the manifest before importing.\n";
        // There is a previous index to name only if one was kept, so the line is left out
        // otherwise.
        if (r.backupURL) {
            out << "Previous index kept as: " << r.backupURL->filename().string() << '\n';
        }
        out << "Runs: " << r.runs << "  Items: " << r.items
            << "  Loose files adopted as unmapped: " << r.adoptedLooseFiles << '\n';
    };
    // Passes the file operations on as they are; a null pointer stands for the platform's own.
    SyncCoordinator coordinator(SyncCoordinator::Seams{.fileOps = services.archiveFileOps});
    const auto limit = parseLimit(args);
    const ImportRunSummary run = coordinator.importFromBackup({
        .backupDir = absolutePath(args[1]),
        .archiveRoot = absolutePath(args[2]),
        .limit = limit ? std::optional<std::int64_t>(*limit) : std::nullopt,
        .allowWithoutChatStorage = hasOption(args, "--allow-unmapped"),
        .progressHandler =
            [&](const SyncProgress& p) {
                // Ends with std::endl rather than a newline character so that each step shows at
                // once, even when the output goes to a pipe.
                out << '[' << p.processed << '/' << p.total << "] imported=" << p.imported
                    << " dup=" << p.duplicates << " :: " << p.currentFile << std::endl;
            },
        .stopToken = stop,
        .indexRebuilt = sayRebuilt,
    });
    out << "\n=== IMPORT SUMMARY ===\n";
    labelled(out, "Status:           ", std::string(toRaw(run.status)));
    labelled(out, "Total Scanned:    ", std::to_string(run.totalScanned));
    labelled(out, "Newly Imported:   ", std::to_string(run.newlyImported));
    labelled(out, "Duplicates Skip:  ", std::to_string(run.duplicatesSkipped));
    labelled(out, "Unmapped:         ", std::to_string(run.unmappedCount));
    labelled(out, "Version Conflict: ", std::to_string(run.versionConflicts));
    labelled(out, "Errors:           ", std::to_string(run.errorCount));
    labelled(out, "Thumbnails Skip:  ", std::to_string(run.thumbnailsSkipped));
    labelled(out, "Incomplete Flag:  ", flag(run.sourceMayBeIncomplete));
    labelled(out, "Note:             ", run.completenessNote);
    // A run that reached its end but failed files is no success for a script: those files are not saved.
    return run.status == RunStatus::completedWithErrors ? 2 : 0;
}

int verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::stop_token stop,
           const Services& services) {
    const fs::path root = absolutePath(args[1]);
    std::unique_ptr<ArchiveIndexStore> index;
    // A writable archive is opened for writing because the results of the check are stored in its
    // index.
    if (DiskSpace::isWritable(root, services.volumeProbe)) {
        // Needed before openExisting, which tests only that the file exists and then creates any
        // tables it lacks: an empty index file would come out as a valid archive without items.
        refuseLostIndex(root, services.volumeProbe);
        index = ArchiveIndexStore::openExisting(root);
    } else {
        // The check itself needs no writing; its results then cannot be stored, which it says.
        index = openArchiveForReading(root, services.volumeProbe);
    }
    // Reached with null only from openExisting; openArchiveForReading has already thrown in that
    // case.
    if (!index) {
        throw NoArchive{root};
    }
    ArchiveVerifier verifier(root, *index);
    const auto scope =
        hasOption(args, "--all") ? ArchiveVerifier::Scope::all() : ArchiveVerifier::Scope::byDefault();
    const ArchiveVerifier::Result r = verifier.verify(
        scope, currentTime(),
        [&](std::int64_t done, std::int64_t total) {
            // Keeps a long check from printing a line per file: with 2500 files the lines come at
            // 1000, 2000 and, through the second test, 2500.
            if (done % 1000 == 0 || done == total) {
                out << '[' << done << '/' << total << "] verified" << std::endl;
            }
        },
        stop);
    out << "\n=== VERIFY SUMMARY ===\n";
    labelled(out, "Checked:          ", std::to_string(r.checked));
    labelled(out, "OK:               ", std::to_string(r.ok));
    labelled(out, "Missing:          ", std::to_string(r.missing));
    labelled(out, "Size mismatch:    ", std::to_string(r.sizeMismatch));
    labelled(out, "Hash mismatch:    ", std::to_string(r.hashMismatch));
    labelled(out, "Skipped (recent): ", std::to_string(r.skippedRecent));
    if (r.notStored) {
        // Flushed first so that the summary stands before the message when both streams go to the
        // same terminal.
        out << std::flush;
        err << "The results could not be stored in the archive index, so the next check repeats them: "
            << *r.notStored << std::endl;
    }
    // Status 2 depends on damaged or missing files as failed() counts them; results that could not
    // be stored do not change it.
    return r.failed() >= 1 ? 2 : 0;
}

int report(const std::vector<std::string>& args, std::ostream& out, const Services& services) {
    const fs::path root = absolutePath(args[1]);
    auto index = openArchiveForReading(root, services.volumeProbe);
    const CoverageReport report = CoverageReport::build(*index, false, currentTime());
    // Returns before the warnings and the table are printed, so that a script reading the output
    // gets nothing but the CSV.
    if (hasOption(args, "--csv")) {
        out << report.csv();
        return 0;
    }
    for (const auto& warning : report.warnings) {
        out << "WARNING: " << warning << '\n';
    }
    std::int64_t safe = 0;
    for (const auto& row : report.rows) {
        if (row.status.isSafe()) {
            ++safe;
        }
        // A chat without a newest media date shows "-", padded below like any date so that the
        // names stay aligned.
        const std::string newest =
            row.newestMediaDate ? date_format::localized(*row.newestMediaDate, date_format::Style::medium,
                                                         date_format::Style::none)
                                : "-";
        // Wide enough for every label with a count of up to three digits ("123 file(s) not in the
        // iPhone copy"); a longer one is cut, the CSV keeps it whole.
        out << text::paddedOrCut(row.status.label(), 34) << "  "
            << text::paddedOrCut(std::to_string(row.archived), 7) << "  up to "
            << text::paddedOrCut(newest, 14) << "  " << row.displayName << '\n';
    }
    out << '\n' << safe << " of " << report.rows.size() << " chats safe to delete from the phone.\n";
    out << CoverageReport::caveat << '\n';
    return 0;
}

int fixDates(const std::vector<std::string>& args, std::ostream& out, std::stop_token stop,
             const Services& services) {
    const fs::path root = absolutePath(args[1]);
    // Opening for reading is enough, since the index just tells which files there are and the
    // dates are set on the files themselves.
    auto index = openArchiveForReading(root, services.volumeProbe);
    const FileDates::FixResult r = FileDates::fixAll(root, *index, stop);
    out << "Checked: " << r.checked << "  Changed: " << r.changed << "  Missing: " << r.missing
        << "  Failed: " << r.failed << '\n';
    return r.failed >= 1 ? 2 : 0;
}

int rebuildIndex(const std::vector<std::string>& args, std::ostream& out) {
    const fs::path root = absolutePath(args[1]);
    // A lambda called on the spot lets the result be const although it comes out of a try block.
    const IndexRebuilder::Result r = [&] {
        try {
            return IndexRebuilder::rebuild(root, currentTime());
        } catch (const IndexRebuilderError& e) {
            // Translated so that the user reads the same "no archive at" line as from the other
            // commands.
            if (e.kind() == IndexRebuilderError::Kind::notAnArchive) {
                throw NoArchive{root};
            }
            // Rethrows the original exception, not a copy, so runCli still sees its full type and
            // text.
            throw;
        }
    }();
    if (r.backupURL) {
        out << "Previous index kept as: " << r.backupURL->filename().string() << '\n';
    }
    out << "Runs: " << r.runs << "  Conversations: " << r.conversations << "  Items: " << r.items
        << "  Links: " << r.links << '\n';
    out << "Missing files (not restored): " << r.missingFiles
        << "  Loose files adopted as unmapped: " << r.adoptedLooseFiles << '\n';
    if (r.unreadableFiles > 0) {
        // Files of the archive tree the walk could not read were not taken in; say so rather than skip them
        // silently.
        out << "Unreadable files (not adopted): " << r.unreadableFiles << '\n';
    }
    out << "Verification results are not restored; run 'verify' again.\n";
    return 0;
}

int diagnostics(const std::vector<std::string>& args, std::ostream& out, const Services& services) {
    const fs::path root = absolutePath(args[1]);
    const fs::path target = absolutePath(args[2]);
    // Comes before the report is built, so a lost index leaves the target file untouched.
    refuseLostIndex(root, services.volumeProbe);
    const auto report = Diagnostics::build(root, "cli", currentTime(), services.volumeProbe);
    Diagnostics::write(report, target);
    out << "Wrote " << showPath(target)
        << ". It holds counts and scrubbed error types only; read it before sharing.\n";
    return 0;
}

fs::path homeFolder() {
    // An empty HOME counts as unset; the password database is asked next, and "/" is the last
    // resort, so the result is never empty on account of HOME.
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        // getpwuid returns storage that a later call may overwrite; the conversion to a path
        // copies the text before that can happen.
        return pw->pw_dir;
    }
    return "/";
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> env;
    // The list ends with a null pointer, and the first test also covers a list that is itself
    // null.
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Splits at the first "=", since a value may hold more of them: "OPTS=a=b" gives "OPTS"
        // and "a=b". Entries without one are skipped, and of a repeated name the first is kept,
        // because emplace does not overwrite.
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos) {
            env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
    }
    return env;
}

int listBackups(const std::vector<std::string>& args, std::ostream& out, const Services& services) {
    std::vector<fs::path> extra;
    // Every argument after the command's name is an extra folder to search; there may be none.
    for (std::size_t i = 1; i < args.size(); ++i) {
        extra.push_back(absolutePath(args[i]));
    }
    const auto roots = BackupLocator::searchRoots(homeFolder(), processEnvironment(), extra);
    const auto found = BackupLocator::discover(roots, services.listDirectory);
    for (const auto& b : found.backups) {
        const std::string when = b.lastBackupDate
                                     ? date_format::localized(*b.lastBackupDate, date_format::Style::medium,
                                                              date_format::Style::shortStyle)
                                     : "unknown date";
        out << (b.isEncrypted ? "ENCRYPTED " : "") << b.deviceName.value_or("iPhone") << " ("
            << b.productType.value_or("?") << "), " << when << "\n    " << showPath(b.url) << '\n';
    }
    for (const auto& root : found.deniedRoots) {
        out << "NO ACCESS: " << showPath(root) << " (check the folder's permissions)\n";
    }
    // Stays silent when a folder was denied, because a backup may lie in there; the NO ACCESS line
    // then tells the user what to do. Finding nothing is still status 0.
    if (found.backups.empty() && found.deniedRoots.empty()) {
        out << "No iPhone backups found.\n";
    }
    return 0;
}

// What a command does and with which folders, for the error line of a failure that does not say so
// itself: "Could not <activity>: <reason>."
std::string activityOf(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    // Resolves an operand only when a branch asks for it, so args[2] is touched just for the
    // commands whose table entry guarantees three elements.
    const auto at = [&](std::size_t i) { return showPath(absolutePath(args[i])); };
    if (command == "inspect") {
        return "read the backup folder " + at(1);
    }
    if (command == "import") {
        return "import from the backup folder " + at(1) + " into the archive folder " + at(2);
    }
    if (command == "verify") {
        return "check the archive folder " + at(1);
    }
    if (command == "report") {
        return "make the report of the archive folder " + at(1);
    }
    if (command == "fix-dates") {
        return "repair the file dates in the archive folder " + at(1);
    }
    if (command == "rebuild-index") {
        return "rebuild the index of the archive folder " + at(1);
    }
    if (command == "diagnostics") {
        return "write the diagnostics of the archive folder " + at(1) + " to " + at(2);
    }
    // Left for list-backups, the one command in the table without a branch above. A new command
    // needs its own branch, or its failures will be described with this text.
    return "list the phone backups";
}

// The error line's text. The core's own errors say in its words what failed and where; the errors
// of the libraries below it (file system, SQLite) are put in the command's words, with only the
// system's reason kept.
std::string failureText(const std::exception& error, const std::vector<std::string>& args) {
    // Tested before isCoreError, so that a database error is always put in the command's words,
    // whatever isCoreError says about it.
    if (const auto* database = dynamic_cast<const SQLiteError*>(&error)) {
        return "Could not " + activityOf(args) + ": a database could not be used (" + database->message() +
               ").";
    }
    if (isCoreError(error)) {
        return error.what();
    }
    return "Could not " + activityOf(args) + ": " + describeReason(error) + ".";
}

struct Command {
    // Counts the command's name too: import has 3, so "import <backup-dir>" with only two elements
    // gets the usage text. Optional arguments are not counted.
    std::size_t leastElements;
    // One signature for all commands; the lambdas in the table drop the parameters their function
    // does not take.
    std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&, std::stop_token,
                      const Services&)>
        run;
};

const std::map<std::string, Command, std::less<>>& commands() {
    // Built on the first call and kept until the program ends, so the iterator and reference that
    // runCli takes from it stay valid while a command runs. A new command also needs a line in
    // usageText and a branch in activityOf.
    static const std::map<std::string, Command, std::less<>> kCommands{
        {"inspect", {2, [](auto& a, auto& o, auto&, auto, auto&) { return inspect(a, o); }}},
        {"import", {3, [](auto& a, auto& o, auto&, auto s, auto& v) { return import(a, o, s, v); }}},
        {"verify", {2, [](auto& a, auto& o, auto& e, auto s, auto& v) { return verify(a, o, e, s, v); }}},
        {"report", {2, [](auto& a, auto& o, auto&, auto, auto& v) { return report(a, o, v); }}},
        {"fix-dates", {2, [](auto& a, auto& o, auto&, auto s, auto& v) { return fixDates(a, o, s, v); }}},
        {"rebuild-index", {2, [](auto& a, auto& o, auto&, auto, auto&) { return rebuildIndex(a, o); }}},
        {"diagnostics", {3, [](auto& a, auto& o, auto&, auto, auto& v) { return diagnostics(a, o, v); }}},
        {"list-backups", {1, [](auto& a, auto& o, auto&, auto, auto& v) { return listBackups(a, o, v); }}},
    };
    return kCommands;
}

} // namespace

const std::string& usageText() {
    // The header states the number of lines, so adding or removing one means changing it there as
    // well.
    static const std::string kUsage =
        "Usage:\n"
        "  dunmere-cli inspect <backup-dir>\n"
        "  dunmere-cli verify <archive-root> [--all]\n"
        "  dunmere-cli report <archive-root> [--csv]\n"
        "  dunmere-cli fix-dates <archive-root>\n"
        "  dunmere-cli rebuild-index <archive-root>\n"
        "  dunmere-cli diagnostics <archive-root> <out.json>\n"
        "  dunmere-cli list-backups [extra-folder ...]\n"
        "  dunmere-cli import <backup-dir> <archive-root> [--limit N] [--allow-unmapped]\n"
        "\n"
        "--allow-unmapped   if ChatStorage.sqlite is missing, archive all media under Unknown Contact\n"
        "--limit N   write at most N new files this run (already-archived files do not count)\n";
    return kUsage;
}

std::optional<long long> parseLimit(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The first "--limit" decides: every path below returns, so a later one is not looked at
        // even when this one has no usable value.
        if (args[i] != "--limit") {
            continue;
        }
        if (i + 1 >= args.size()) {
            return std::nullopt;
        }
        std::string_view text = args[i + 1];
        bool negative = false;
        // Takes off a single sign. "+-5" leaves "-5", which the digit test refuses, and so does
        // "--limit --allow-unmapped", where "-allow-unmapped" is left.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        // Parse with the sign so the most negative 64-bit value still fits.
        const std::string signedText = (negative ? "-" : "") + std::string(text);
        long long value = 0;
        const auto [end, ec] =
            std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
        // With digits alone in the text, this catches the range: 9223372036854775807 passes,
        // 9223372036854775808 does not, while -9223372036854775808 still fits.
        if (ec != std::errc() || end != signedText.data() + signedText.size()) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::stop_token stop,
           const Services& services) {
    if (args.empty()) {
        out << usageText() << std::flush;
        return 1;
    }
    const auto found = commands().find(args[0]);
    // An unknown command and one with too few operands are handled alike. The name is tested
    // first, since the end iterator must not be dereferenced; surplus arguments pass.
    if (found == commands().end() || args.size() < found->second.leastElements) {
        out << usageText() << std::flush;
        return 1;
    }
    try {
        const int status = found->second.run(args, out, err, stop, services);
        out << std::flush;
        return status;
    } catch (const NoArchive& missing) {
        // NoArchive does not derive from std::exception, so the handler below would not catch it.
        // The output is flushed before the error line, to keep the two in order on a shared
        // terminal.
        out << std::flush;
        err << "Error: no archive at " << showPath(missing.root) << std::endl;
        return 1;
    } catch (const std::exception& e) {
        out << std::flush;
        // Needs args as well as the exception, because the text may have to name the command's
        // activity and folders.
        err << "Error: " << failureText(e, args) << std::endl;
        return 1;
    }
}

} // namespace dunmere::cli
