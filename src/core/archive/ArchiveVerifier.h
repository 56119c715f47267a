#pragma once

#include "core/archive/ArchiveIndexStore.h"
#include "core/model/Models.h"
#include "core/model/Timestamp.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace dunmere {

// Re-checks archived files against the index: still there, still the recorded size, and still the
// recorded SHA-256. Every outcome is stored on its item (status and time of the check), in
// transactions of a few hundred items, which is what the safe-to-delete report reads. Made per check
// over an open store, which it uses and does not close.
class ArchiveVerifier {
public:
    // Thirty days: how long a good check counts before the item is due again.
    static constexpr double kDefaultDueAge = 2592000;

    // Which items a run checks: those due (never checked, checked before now minus olderThan, or
    // whose last check was not "ok"), or every archived item.
    struct Scope {
        std::optional<double> olderThan;

        static Scope due(double olderThan = kDefaultDueAge) { return Scope{olderThan}; }
        static Scope all() { return Scope{std::nullopt}; }
        static Scope byDefault() { return due(kDefaultDueAge); }
        bool isAll() const { return !olderThan.has_value(); }
        bool operator==(const Scope&) const = default;
    };

    struct Result {
        std::int64_t checked = 0;
        std::int64_t ok = 0;
        std::int64_t missing = 0;
        std::int64_t sizeMismatch = 0;
        std::int64_t hashMismatch = 0;
        // Items left out because their last good check is recent enough (due scope only).
        std::int64_t skippedRecent = 0;
        bool cancelled = false;
        // Why outcomes could not be stored (a read-only or full index): the first failure. The check
        // still ran to its end; outcomes from that item's batch on were not stored.
        std::optional<std::string> notStored;

        std::int64_t failed() const { return missing + sizeMismatch + hashMismatch; }
        bool operator==(const Result&) const = default;
    };

    // (items done, items in the run), after the 1st, 51st, 101st ... item and after the last.
    using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;

    ArchiveVerifier(std::filesystem::path archiveRoot, ArchiveIndexStore& index)
        : m_archiveRoot(std::move(archiveRoot)), m_index(index) {}

    const std::filesystem::path& archiveRoot() const { return m_archiveRoot; }

    // Checks the scope's items in id order, storing the outcomes in batches (at most a few hundred items
    // or half a second each: a kill loses only the open batch, whose items stay due). The files are read and
    // hashed a few dozen items ahead on a few threads of the run's own; outcomes are stored and progress is
    // reported on the calling thread, in order. A stop request is looked at before every item; the run
    // then stores the open batch and returns what it counted with cancelled set; nothing found past
    // that item is stored.
    // Throws the index's SQLiteError when the items cannot be listed. An outcome that cannot be stored
    // does not end the check: the counts are still what the files showed, notStored says why, and
    // no later outcome is tried (each try could wait out the busy timeout).
    Result verify(Scope scope, Timestamp now, const ProgressHandler& progress = {},
                  std::stop_token stop = {});

    // The outcome for one file: missing (nothing there, not a regular file, or unreadable), a size
    // mismatch (content not read), a hash mismatch, or ok. Never throws.
    static VerifyStatus check(const std::filesystem::path& file,
                              const ArchiveIndexStore::VerifyCandidate& item);

private:
    std::filesystem::path m_archiveRoot;
    ArchiveIndexStore& m_index;
};

} // namespace dunmere
