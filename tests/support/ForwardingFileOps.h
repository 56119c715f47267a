#pragma once

#include "core/platform/FileOperations.h"

#include <filesystem>
#include <vector>

namespace dunmere::test {

// The platform's file operations behind a seam a test overrides one step of. Copies go one at a
// time through copyItem, so an override sees each; flushes and folder syncs of several at once go to
// the platform's own.
struct ForwardingFileOps : ArchiveFileOps {
    DefaultArchiveFileOps real;

    void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) override {
        real.copyItem(from, to);
    }
    void flushItem(const std::filesystem::path& file) override { real.flushItem(file); }
    void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override {
        real.moveItem(from, to);
    }
    void syncFolder(const std::filesystem::path& folder) override { real.syncFolder(folder); }
    void flushItems(const std::vector<std::filesystem::path>& files) override { real.flushItems(files); }
    void syncFolders(const std::vector<std::filesystem::path>& folders) override {
        real.syncFolders(folders);
    }
    void removeItem(const std::filesystem::path& at) override { real.removeItem(at); }
};

} // namespace dunmere::test
