#include "core/archive/ArchiveVerifier.h"

#include "core/archive/LookAhead.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/SafePath.h"
#include "core/platform/Sha256.h"
#include "core/sqlite/Transaction.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dunmere {

namespace {

constexpr std::int64_t kProgressEvery = 50;

// Outcomes are stored in transactions of at most this many items, and a transaction is closed
// after this long even when it holds fewer (large files), so other writers of the index are not held
// out for long. A kill loses at most the open batch, whose items stay due for the next check.
constexpr std::int64_t kStoreBatch = 256;
constexpr auto kStoreBatchTime = std::chrono::milliseconds(500);

// Stores outcomes in batches on the index's connection. Inside a caller's own transaction the
// outcomes simply join it. The first failure is kept; from then on nothing more is tried.
class OutcomeBatches {
public:
    explicit OutcomeBatches(ArchiveIndexStore& index)
        : m_index(index), m_own(!index.database().inTransaction()) {}
    OutcomeBatches(const OutcomeBatches&) = delete;
    OutcomeBatches& operator=(const OutcomeBatches&) = delete;

    void store(std::int64_t id, VerifyStatus status, Timestamp at) {
        if (m_failure) {
            return;
        }
        try {
            if (m_own && !m_open) {
                m_open.emplace(m_index.database());
                m_opened = std::chrono::steady_clock::now();
                m_count = 0;
            }
            m_index.setVerification(id, status, at);
            ++m_count;
            if (m_open &&
                (m_count >= kStoreBatch || std::chrono::steady_clock::now() - m_opened >= kStoreBatchTime)) {
                commit();
            }
        } catch (const SQLiteError& error) {
            fail(error);
        }
    }

    // Commits what the open batch holds; a failure is kept like any other.
    void finish() {
        if (m_failure || !m_open) {
            return;
        }
        try {
            commit();
        } catch (const SQLiteError& error) {
            fail(error);
        }
    }

    const std::optional<std::string>& failure() const { return m_failure; }

private:
    void commit() {
        m_open->commit();
        m_open.reset();
    }
    void fail(const SQLiteError& error) {
        m_failure = error.what();
        if (m_open) {
            m_open->rollback();
            m_open.reset();
        }
    }

    ArchiveIndexStore& m_index;
    const bool m_own;
    std::optional<Transaction> m_open;
    std::chrono::steady_clock::time_point m_opened;
    std::int64_t m_count = 0;
    std::optional<std::string> m_failure;
};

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
    OutcomeBatches stored(m_index);
    for (std::int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            stored.finish();
            result.notStored = stored.failure();
            result.checked = i;
            result.cancelled = true;
            return result;
        }
        const ArchiveIndexStore::VerifyCandidate& item = candidates[static_cast<std::size_t>(i)];
        const VerifyStatus status = checks.take();
        stored.store(item.id, status, now);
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
    stored.finish();
    result.notStored = stored.failure();
    result.checked = total;
    return result;
}

} // namespace dunmere
