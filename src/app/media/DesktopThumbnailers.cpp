/*
 * Gets a small picture of a file by running an external program that handles its MIME type. The
 * constructor passes each entry file through parse, which uses splitCommandLine for the command,
 * and keeps the usable ones in m_entries. A request enters at makeThumbnail, which asks find for
 * an entry, resolves its program with findProgram, fills in the arguments with expand, runs the
 * child process and loads the image it wrote. The static helpers hold no state, and the const
 * methods read a list filled during construction.
 */
#include "media/DesktopThumbnailers.h"

#include "core/device/AcquisitionService.h"
#include "core/platform/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QUrl>
#include <set>
#include <unistd.h>

namespace brimvale {

namespace fs = std::filesystem;

DesktopThumbnailers::DesktopThumbnailers(const std::vector<fs::path>& folders, std::chrono::seconds timeLimit)
    : m_timeLimit(timeLimit) {
    std::set<QString> seenNames;
    for (const auto& folder : folders) {
        const QDir dir(QString::fromStdString(folder.string()));
        // Sorting by name gives a repeatable entry order within a folder, which matters because
        // find returns the first match.
        const QStringList files = dir.entryList({QStringLiteral("*.thumbnailer")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            // The name is claimed before the file is opened or parsed, so an unreadable or
            // unusable file still hides one of the same name in a later folder.
            if (!seenNames.insert(name).second)
                continue;
            QFile file(dir.filePath(name));
            // The size is checked before readAll, so a file above 64 KiB is never loaded into
            // memory.
            if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
                continue;
            if (auto entry = parse(file.fileName(), file.readAll()))
                m_entries.push_back(std::move(*entry));
        }
    }
}

std::vector<fs::path> DesktopThumbnailers::standardFolders() {
    std::vector<fs::path> folders;
    // An empty variable counts as unset. With HOME=/home/u and no XDG_DATA_HOME, the first folder
    // is /home/u/.local/share/thumbnailers; with neither set, the list starts with the data
    // directories.
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    if (!home.isEmpty())
        folders.emplace_back(fs::path(home.toStdString()) / "thumbnailers");
    else if (const QByteArray h = qgetenv("HOME"); !h.isEmpty())
        folders.emplace_back(fs::path(h.toStdString()) / ".local/share/thumbnailers");
    QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = "/usr/local/share:/usr/share";
    // Empty parts, as in "/a::/b", are skipped because they would give the relative folder
    // "thumbnailers".
    for (const QByteArray& dir : dirs.split(':')) {
        if (!dir.isEmpty())
            folders.emplace_back(fs::path(dir.toStdString()) / "thumbnailers");
    }
    return folders;
}

// Reads the file line by line and takes keys while inside the [Thumbnailer Entry] group; any other
// group header turns reading off again. Unknown keys are ignored, and when a key is repeated the
// last value wins.
std::optional<DesktopThumbnailers::Entry> DesktopThumbnailers::parse(const QString& fileName,
                                                                     const QByteArray& contents) {
    Entry entry;
    entry.file = fileName;
    bool inGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QStringLiteral("[Thumbnailer Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Rejects both a line without "=" (-1) and one with an empty key (0). Splitting at the
        // first "=" leaves later ones in the value, so "Exec=prog --size=%s" keeps "prog
        // --size=%s".
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("Exec"))
            entry.exec = splitCommandLine(value);
        else if (key == QStringLiteral("TryExec"))
            entry.tryExec = value;
        else if (key == QStringLiteral("MimeType"))
            entry.mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    // Every stored entry therefore has a non-empty exec list, which is what lets find and
    // makeThumbnail call exec.first() without a check.
    if (entry.exec.isEmpty() || entry.mimeTypes.isEmpty())
        return std::nullopt;
    return entry;
}

// Walks the text once, switching between quoted and unquoted states. The input prog "a b" "" gives
// three arguments: prog, a b, and an empty one. Quotes may also start or end in the middle of an
// argument, so x"y z" becomes the single argument xy z.
QStringList DesktopThumbnailers::splitCommandLine(const QString& line) {
    QStringList args;
    QString current;
    bool inQuotes = false;
    // Remembers that a quote was opened, so that "" still yields an empty argument although
    // current holds no characters.
    bool hasArg = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (inQuotes) {
            // Inside quotes a backslash is dropped and the next character is taken literally, so
            // an escaped quote does not end the quoted part. Outside quotes a backslash is an
            // ordinary character.
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                current += line.at(++i);
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            hasArg = true;
        } else if (c.isSpace()) {
            if (hasArg || !current.isEmpty())
                args << current;
            current.clear();
            hasArg = false;
        } else {
            current += c;
        }
    }
    // The last argument has no space after it to trigger the append above. An unclosed quote also
    // ends here, with the rest of the line as its argument.
    if (hasArg || !current.isEmpty())
        args << current;
    return args;
}

// Works on arguments that are already split, so an input path with spaces stays one argument. For
// size 256, "--size=%s" becomes "--size=256" and "100%%" becomes "100%".
QStringList DesktopThumbnailers::expand(const QStringList& exec, const QString& input, const QString& output,
                                        int size) {
    QStringList out;
    for (const QString& arg : exec) {
        QString result;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            const QChar c = arg.at(i);
            // A "%" at the very end has no code after it and is kept as it is.
            if (c != QLatin1Char('%') || i + 1 >= arg.size()) {
                result += c;
                continue;
            }
            const QChar code = arg.at(++i);
            if (code == QLatin1Char('i'))
                result += input;
            else if (code == QLatin1Char('u'))
                result += QUrl::fromLocalFile(input).toString(QUrl::FullyEncoded);
            else if (code == QLatin1Char('o'))
                result += output;
            else if (code == QLatin1Char('s'))
                result += QString::number(size);
            else if (code == QLatin1Char('%'))
                result += QLatin1Char('%');
            // Any other field code expands to nothing.
        }
        out << result;
    }
    return out;
}

// A name containing a slash must be an absolute path to an executable regular file; a bare name is
// searched for along PATH, first match winning.
std::optional<fs::path> DesktopThumbnailers::findProgram(const QString& program) {
    if (program.isEmpty())
        return std::nullopt;
    if (program.contains(QLatin1Char('/'))) {
        const fs::path path(program.toStdString());
        if (path.is_absolute() && ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path))
            return path;
        return std::nullopt;
    }
    QByteArray pathVar = qgetenv("PATH");
    if (pathVar.isEmpty())
        pathVar = "/usr/local/bin:/usr/bin:/bin";
    for (const QByteArray& dir : pathVar.split(':')) {
        if (dir.isEmpty())
            continue;
        const fs::path candidate = fs::path(dir.toStdString()) / program.toStdString();
        // The error_code overload keeps a PATH folder that cannot be examined from throwing, so
        // the search moves on to the next one.
        std::error_code ec;
        if (candidate.is_absolute() && fs::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The name loop is the outer one, so a match on the exact type beats a match on a parent type even
// if the parent's entry was loaded earlier. The returned pointer refers into m_entries and must
// not outlive this object.
const DesktopThumbnailers::Entry* DesktopThumbnailers::find(const QString& mimeType) const {
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    QStringList names{mimeType};
    if (type.isValid())
        names << type.aliases() << type.allAncestors();
    for (const QString& name : names) {
        for (const auto& entry : m_entries) {
            if (!entry.mimeTypes.contains(name))
                continue;
            const QString program = entry.tryExec.isEmpty() ? entry.exec.first() : entry.tryExec;
            // Both programs are needed: TryExec may name a different one from the program that is
            // actually run.
            if (findProgram(program) && findProgram(entry.exec.first()))
                return &entry;
        }
    }
    return nullptr;
}

std::optional<QImage> DesktopThumbnailers::makeThumbnail(const QString& path, int size) const {
    const QMimeDatabase db;
    const Entry* entry = find(db.mimeTypeForFile(path).name());
    if (!entry)
        return std::nullopt;
    // The program is looked up again because find returns the entry, not the resolved path, and it
    // could have disappeared in between.
    const auto program = findProgram(entry->exec.first());
    if (!program)
        return std::nullopt;
    try {
        // The scratch folder lives until the end of the try block, so the image has to be fully
        // read before then.
        dunmere::platform::ScopedDirectory scratch(
            dunmere::platform::makePrivateDirectory("brimvale_thumb_"));
        const QString output = QString::fromStdString((scratch.path() / "thumbnail.png").string());
        // The first argument is the program itself, which runProcess receives separately, so
        // mid(1) drops it.
        const QStringList args = expand(entry->exec, path, output, size).mid(1);
        std::vector<std::string> argv;
        argv.reserve(static_cast<std::size_t>(args.size()));
        for (const QString& arg : args)
            argv.push_back(arg.toStdString());
        const auto result = dunmere::AcquisitionService::runProcess(
            *program, argv, std::chrono::duration_cast<dunmere::Seconds>(m_timeLimit));
        if (result.exitCode != 0)
            return std::nullopt;
        QImageReader reader(output);
        reader.setAutoTransform(true);
        const QSize original = reader.size();
        // Scaling is requested before decoding and never enlarges. For size 256, a 1000 by 500
        // picture is read as 256 by 128, while a 200 by 100 one keeps its size.
        if (original.isValid() && std::max(original.width(), original.height()) > size)
            reader.setScaledSize(original.scaled(size, size, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        return image;
    } catch (...) {
        // A thumbnailer that cannot start, outlives its limit or leaves nothing: no thumbnail.
        return std::nullopt;
    }
}

} // namespace brimvale
