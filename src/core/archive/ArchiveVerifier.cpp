#include "core/archive/ArchiveVerifier.h"

#include "core/platform/FileDescriptor.h"
#include "core/platform/SafePath.h"
#include "core/platform/Sha256.h"

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dunmere {

namespace {

constexpr std::int64_t kProgressEvery = 50;

// How far the checks may run ahead of the outcomes stored: at most this many items past the last one
// stored, and, beyond the first of them, at most this many recorded bytes, so large files are read one
// after another rather than all at once.
constexpr std::int64_t kAheadItems = 32;
constexpr std::int64_t kAheadBytes = std::int64_t(16) << 20;
constexpr unsigned kMaxCheckers = 3;

VerifyStatus checkCandidate(const std::filesystem::path& archiveRoot,
                            const ArchiveIndexStore::VerifyCandidate& item) {
    // A path that would leave the archive cannot be the archived file.
    return platform::isSafeRelativePath(item.archiveRelPath)
               ? ArchiveVerifier::check(archiveRoot / item.archiveRelPath, item)
               : VerifyStatus::missing;
}

// Checks a run's files ahead of the thread that stores their outcomes, on a few threads of its own,
// taking the items in the run's order within a bounded window. The storing thread asks for each
// outcome in order with take(); an item nobody has started yet it checks itself, so the run goes on
// (one item at a time) even when no thread could be started. Stops and joins its threads when
// destroyed: items past the last one taken are then never stored, whatever was found for them.
class CheckAhead {
public:
    CheckAhead(const std::filesystem::path& archiveRoot,
               const std::vector<ArchiveIndexStore::VerifyCandidate>& items)
        : m_root(archiveRoot), m_items(items), m_outcomes(std::size_t(kAheadItems)),
          m_ready(std::size_t(kAheadItems), false) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const auto wanted = std::min<std::size_t>({kMaxCheckers, std::max(1u, cores - 1), m_items.size()});
        try {
            m_threads.reserve(wanted);
            for (std::size_t t = 0; t < wanted; ++t) {
                m_threads.emplace_back([this] { work(); });
            }
        } catch (...) {
            // Fewer threads, or none: take() checks what nobody else has.
        }
    }

    ~CheckAhead() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    CheckAhead(const CheckAhead&) = delete;
    CheckAhead& operator=(const CheckAhead&) = delete;

    // The outcome of the next item in order (the first call gives item 0's, and so on).
    VerifyStatus take() {
        std::unique_lock lock(m_mutex);
        const std::int64_t i = m_taken;
        const std::size_t slot = std::size_t(i % kAheadItems);
        std::optional<VerifyStatus> status;
        if (m_next == i) {
            // Nobody has started it: check it here rather than wait for a thread to be free.
            claim(i);
        } else {
            m_done.wait(lock, [&] { return bool(m_ready[slot]); });
            status = m_outcomes[slot];
            m_ready[slot] = false;
        }
        if (!status) {
            lock.unlock();
            status = checkCandidate(m_root, m_items[std::size_t(i)]);
            lock.lock();
        }
        release(i);
        const bool wake = m_idle > 0 && mayWake();
        lock.unlock();
        if (wake) {
            m_wake.notify_all();
        }
        return *status;
    }

private:
    std::int64_t recordedBytes(std::int64_t i) const {
        return std::max<std::int64_t>(0, m_items[std::size_t(i)].fileSize);
    }

    // Whether the next item may be started now; called with the mutex held.
    bool mayStartNext() const {
        const auto total = static_cast<std::int64_t>(m_items.size());
        if (m_next >= total || m_next >= m_taken + kAheadItems) {
            return false;
        }
        return m_next == m_taken || m_aheadBytes + recordedBytes(m_next) <= kAheadBytes;
    }

    // Whether idle threads should start again; called with the mutex held. They wait for half the
    // window to be free (or for nothing to be ahead at all), so that each wake-up, which costs the
    // storing thread a system call, is paid once for several items rather than for each.
    bool mayWake() const {
        return mayStartNext() && (m_next == m_taken || m_next + kAheadItems / 2 <= m_taken + kAheadItems);
    }

    void claim(std::int64_t i) {
        m_aheadBytes += recordedBytes(i);
        m_next = i + 1;
    }

    // Item i's outcome is taken: its room in the window is free. Called with the mutex held.
    void release(std::int64_t i) {
        m_taken = i + 1;
        m_aheadBytes -= recordedBytes(i);
    }

    void work() {
        std::unique_lock lock(m_mutex);
        while (true) {
            if (!m_quit && !mayStartNext()) {
                ++m_idle;
                m_wake.wait(lock, [&] { return m_quit || mayWake(); });
                --m_idle;
            }
            if (m_quit) {
                return;
            }
            const std::int64_t i = m_next;
            claim(i);
            lock.unlock();
            std::optional<VerifyStatus> status;
            try {
                status = checkCandidate(m_root, m_items[std::size_t(i)]);
            } catch (...) {
                // Out of memory, say: take() checks the item again and lets what it throws end the run.
            }
            lock.lock();
            const std::size_t slot = std::size_t(i % kAheadItems);
            m_outcomes[slot] = status;
            m_ready[slot] = true;
            if (i == m_taken) {
                m_done.notify_one();
            }
        }
    }

    const std::filesystem::path& m_root;
    const std::vector<ArchiveIndexStore::VerifyCandidate>& m_items;

    std::mutex m_mutex;
    std::condition_variable m_wake; // room in the window, or m_quit
    std::condition_variable m_done; // an outcome is ready
    std::int64_t m_next = 0;        // the first item nobody has started
    std::int64_t m_taken = 0;       // the first item whose outcome was not taken yet
    std::int64_t m_aheadBytes = 0;  // recorded bytes of items started and not taken
    std::vector<std::optional<VerifyStatus>> m_outcomes; // none: the check threw, take() repeats it
    std::vector<bool> m_ready;
    int m_idle = 0;                 // threads waiting on m_wake
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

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
    CheckAhead checks(m_archiveRoot, candidates);
    for (std::int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            result.checked = i;
            result.cancelled = true;
            return result;
        }
        const ArchiveIndexStore::VerifyCandidate& item = candidates[static_cast<std::size_t>(i)];
        const VerifyStatus status = checks.take();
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
