#pragma once

#include "core/model/Timestamp.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>

namespace dunmere {

class ArchiveIndexStore;

// Sets the dates of the archive's media files to their items' media dates. Linux cannot set a
// file's birth time, so the modification (and access) time carries the media date and is the
// only date compared.
namespace FileDates {

// Counts of one repair run.
struct FixResult {
    // Index rows handled (all rows when the run was not cancelled).
    std::int64_t checked = 0;
    // Files whose dates were set.
    std::int64_t changed = 0;
    // Rows whose file does not exist in the archive.
    std::int64_t missing = 0;
    // Files whose dates could not be set.
    std::int64_t failed = 0;

    bool operator==(const FixResult&) const = default;
};

// Sets the file's modification and access times to the date, without following a final link.
// Throws std::filesystem::filesystem_error.
void set(Timestamp date, const std::filesystem::path& file);

// Whether the file's modification time is less than 2 seconds from the date. Never fails: a file
// whose attributes cannot be read does not match.
bool matches(Timestamp date, const std::filesystem::path& file);

// Brings every finished item with a media date in line with it, in item order; polls `stop`
// before each row (a stop is no error: the counts so far are returned). Throws only the index's
// SQLiteError when the rows cannot be read.
FixResult fixAll(const std::filesystem::path& archiveRoot, ArchiveIndexStore& index,
                 std::stop_token stop = {});

} // namespace FileDates
} // namespace dunmere
