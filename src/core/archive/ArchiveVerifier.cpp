#include "core/archive/ArchiveVerifier.h"

#include "core/platform/SafePath.h"
#include "core/platform/Sha256.h"

#include "core/platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dunmere {

namespace {

constexpr std::int64_t kProgressEvery = 50;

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
    for (std::int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            result.checked = i;
            result.cancelled = true;
            return result;
        }
        const ArchiveIndexStore::VerifyCandidate& item = candidates[static_cast<std::size_t>(i)];
        // A path that would leave the archive cannot be the archived file.
        const VerifyStatus status = platform::isSafeRelativePath(item.archiveRelPath)
                                        ? check(m_archiveRoot / item.archiveRelPath, item)
                                        : VerifyStatus::missing;
        m_index.setVerification(item.id, status, now);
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
