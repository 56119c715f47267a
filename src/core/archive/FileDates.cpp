/*
 * Brings the modification times of archived files in line with the media dates held in the index.
 * The bulk pass reads the dates up front, then compares each file on disk and rewrites only those
 * that differ, so a repeated run leaves matching files alone. Symbolic links are compared and
 * stamped themselves, never their targets.
 */
#include "core/archive/FileDates.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/platform/SafePath.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace dunmere::FileDates {

namespace {

// Two dates closer than this count as equal: file systems keep times at different precision.
constexpr double kToleranceSeconds = 2.0;

timespec toTimespec(Timestamp date) {
    const double seconds = secondsSince1970(date);
    // Flooring keeps the nanoseconds non-negative before 1970 too: -0.25 becomes second -1 plus
    // 750000000 ns.
    double whole = std::floor(seconds);
    long nanos = long(std::llround((seconds - whole) * 1e9));
    // Rounding can reach a full second, which utimensat rejects: 5.9999999999 gives 5 s and
    // 1000000000 ns, carried here to 6 s and 0 ns.
    if (nanos >= 1000000000L) {
        whole += 1;
        nanos -= 1000000000L;
    }
    return timespec{.tv_sec = time_t(whole), .tv_nsec = nanos};
}

} // namespace

void set(Timestamp date, const fs::path& file) {
    const timespec t = toTimespec(date);
    const timespec times[2] = {t, t};
    if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw fs::filesystem_error("Could not set the file's dates", file,
                                   std::error_code(errno, std::generic_category()));
    }
}

// A file that cannot be examined counts as not matching.
bool matches(Timestamp date, const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        return false;
    }
    const double modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    // The birth time cannot be set on Linux, so only the modification time is compared.
    return std::fabs(secondsSince1970(date) - modified) < kToleranceSeconds;
}

// A stop request takes effect between files and returns the counts so far. Files already matching
// raise only the checked count.
FixResult fixAll(const fs::path& archiveRoot, ArchiveIndexStore& index, std::stop_token stop) {
    const auto rows = index.mediaDatesByPath();
    FixResult result;
    for (const auto& row : rows) {
        if (stop.stop_requested()) {
            return result;
        }
        ++result.checked;
        // A path that would leave the archive is not an archive file.
        if (!platform::isSafeRelativePath(row.archiveRelPath)) {
            ++result.missing;
            continue;
        }
        const fs::path file = archiveRoot / row.archiveRelPath;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(file, ec))) {
            ++result.missing;
            continue;
        }
        if (matches(row.mediaDate, file)) {
            continue;
        }
        try {
            set(row.mediaDate, file);
            ++result.changed;
        } catch (const std::exception&) {
            // One file's failure is counted and the pass goes on.
            ++result.failed;
        }
    }
    return result;
}

} // namespace dunmere::FileDates
