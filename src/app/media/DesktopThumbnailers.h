#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace brimvale {

// The desktop's own thumbnail makers: the freedesktop ".thumbnailer" files (in "<data dir>/thumbnailers/"),
// each naming the MIME types it handles and a command line with %i (input path), %u (input URI),
// %o (output file) and %s (size). A matching one is run as a child process from an argument vector
// (never a shell), under a time limit, writing into a private temporary folder removed afterwards.
class DesktopThumbnailers {
public:
    struct Entry {
        QString file;     // the .thumbnailer file it came from
        QStringList exec; // the command line, split into arguments, placeholders not yet filled
        QString tryExec;  // the program that must exist for the entry to count
        QStringList mimeTypes;
    };

    // Reads every ".thumbnailer" file of the given folders (earlier folders win on equal file names).
    explicit DesktopThumbnailers(const std::vector<std::filesystem::path>& folders = standardFolders(),
                                 std::chrono::seconds timeLimit = std::chrono::seconds(10));

    // "$XDG_DATA_HOME/thumbnailers", then "<dir>/thumbnailers" for every dir of $XDG_DATA_DIRS
    // (by default /usr/local/share and /usr/share).
    static std::vector<std::filesystem::path> standardFolders();

    // One entry file's contents; none when it is not a usable thumbnailer entry.
    static std::optional<Entry> parse(const QString& fileName, const QByteArray& contents);
    // A command line split the way desktop entries quote it.
    static QStringList splitCommandLine(const QString& line);
    // The arguments with the placeholders filled in.
    static QStringList expand(const QStringList& exec, const QString& input, const QString& output, int size);

    const std::vector<Entry>& entries() const { return m_entries; }
    // The first entry that handles the MIME type (or one of its parents) and whose program exists.
    const Entry* find(const QString& mimeType) const;

    // Makes a thumbnail of the file with the matching thumbnailer, at most `size` pixels on its longer
    // side. None when no thumbnailer matches, it fails, outlives its limit or writes nothing readable.
    std::optional<QImage> makeThumbnail(const QString& path, int size) const;

private:
    static std::optional<std::filesystem::path> findProgram(const QString& program);

    std::vector<Entry> m_entries;
    std::chrono::seconds m_timeLimit;
};

} // namespace brimvale
