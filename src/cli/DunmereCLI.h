#pragma once

#include "core/backup/BackupLocator.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/FileOperations.h"

#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace dunmere::cli {

// What the tool asks of its surroundings; tests replace them.
struct Services {
    // Lists a folder when searching for phone backups; throws on a folder it may not read.
    BackupLocator::DirectoryLister listDirectory = BackupLocator::listDirectory;
    // The file-system questions about an archive's drive (whether it is writable, among others).
    DiskSpace::VolumeProbe volumeProbe = DiskSpace::systemProbe();
    // The file operations an import writes the archive with; the platform's when null.
    std::shared_ptr<ArchiveFileOps> archiveFileOps;
};

// Runs one command of the tool. args excludes the program name; normal output goes to out,
// the two error lines to err. Returns the exit status: 0 when the command ran to its end, 1 on an
// error, 2 when an import ended with errors, a check found damaged files or a date repair failed on
// some files. A stop request cancels an
// import, a check or a date repair between two files.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           std::stop_token stop = {}, const Services& services = {});

// The usage text, 12 lines, each followed by a newline.
const std::string& usageText();

// The value following the first "--limit": an optional sign and digits within 64 bits, else none.
std::optional<long long> parseLimit(const std::vector<std::string>& args);

} // namespace dunmere::cli
