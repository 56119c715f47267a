#include "core/archive/ArchiveVerifier.h"

#include "core/archive/LookAhead.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/SafePath.h"
#include "core/platform/Sha256.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dunmere {

namespace {

constexpr std::int64_t kProgressEvery = 50;

// How far the checks may run ahead of the outcomes stored: at most this many items past the last one
// stored and, beyond one file per checking thread, at most this many recorded bytes.
constexpr LookAhead<VerifyStatus>::Limits kAhead{
    .threads = 6, .window = 32, .bytesAhead = std::uint64_t(32) << 20};

VerifyStatus checkCandidate(const std::filesystem::path& archiveRoot,
                            const ArchiveIndexStore::VerifyCandidate& item) {
    // A path that would leave the archive cannot be the archived file.
    return platform::isSafeRelativePath(item.archiveRelPath)
               ? ArchiveVerifier::check(archiveRoot / item.archiveRelPath, item)
               : VerifyStatus::missing;
}

} // namespace

VerifyStatus ArchiveVerifier::check(const std::filesystem::path& file,
                                    const ArchiveIndexStore::VerifyCandidate& item) {
    // One descriptor for the size and the content, so both describe the same file; a link put in the
    // file's place is not followed.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return VerifyStatus::missing;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return VerifyStatus::missing;
    }
    if (static_cast<std::int64_t>(info.st_size) != item.fileSize) {
        return VerifyStatus::sizeMismatch;
    }
    std::string digest;
    try {
        digest = platform::sha256HexOfDescriptor(fd.get(), file);
    } catch (...) {
        return VerifyStatus::missing;
    }
    return digest == item.contentHash ? VerifyStatus::ok : VerifyStatus::hashMismatch;
}

ArchiveVerifier::Result ArchiveVerifier::verify(Scope scope, Timestamp now, const ProgressHandler& progress,
                                                std::stop_token stop) {
    Result result;
    std::optional<Timestamp> cutoff;
    if (scope.olderThan) {
        cutoff = now - Seconds(*scope.olderThan);
    }
    const std::vector<ArchiveIndexStore::VerifyCandidate> candidates = m_index.verificationCandidates(cutoff);
    if (cutoff) {
        const auto everything =
            static_cast<std::int64_t>(m_index.verificationCandidates(std::nullopt).size());
        result.skippedRecent =
            std::max<std::int64_t>(0, everything - static_cast<std::int64_t>(candidates.size()));
    }
    const auto total = static_cast<std::int64_t>(candidates.size());
    if (total == 0) {
        return result;
    }
    if (stop.stop_requested()) {
        // Stopped before the first item: no file is read.
        result.cancelled = true;
        return result;
    }
    // The files are checked ahead on other threads; outcomes are still stored here, in order, each as
    // its item is reached.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto limits = kAhead;
    limits.threads = std::min<std::size_t>(limits.threads, std::max(1u, cores - 1));
    LookAhead<VerifyStatus> checks(
        candidates.size(), [&](std::size_t k) { return checkCandidate(m_archiveRoot, candidates[k]); },
        [&](std::size_t k) { return std::uint64_t(std::max<std::int64_t>(0, candidates[k].fileSize)); },
        limits);
    for (std::int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            result.checked = i;
            result.cancelled = true;
            return result;
        }
        const ArchiveIndexStore::VerifyCandidate& item = candidates[static_cast<std::size_t>(i)];
        const VerifyStatus status = checks.take();
        if (!result.notStored) {
            try {
                m_index.setVerification(item.id, status, now);
            } catch (const SQLiteError& error) {
                result.notStored = error.what();
            }
        }
        switch (status) {
        case VerifyStatus::ok:
            ++result.ok;
            break;
        case VerifyStatus::missing:
            ++result.missing;
            break;
        case VerifyStatus::sizeMismatch:
            ++result.sizeMismatch;
            break;
        case VerifyStatus::hashMismatch:
            ++result.hashMismatch;
            break;
        }
        const std::int64_t done = i + 1;
        if (progress && (i % kProgressEvery == 0 || done == total)) {
            progress(done, total);
        }
    }
    result.checked = total;
    return result;
}

} // namespace dunmere
