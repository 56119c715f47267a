/*
 * Keeps one small record in a file, working through an open folder descriptor so that each later
 * step acts on the same folder even if its path changes meanwhile. read, write and remove all
 * begin with openFolder, and only write lets it create the folder. write builds a complete
 * temporary file beside the record and renames it into place, so a reader sees either the old
 * bytes or the new ones. Before most system calls fault may supply an errno, which is then treated
 * as that step's failure.
 */
#include "platform/SecretStore.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {

namespace {

// The largest record read accepts: exactly 65536 bytes pass, 65537 give EFBIG.
constexpr qsizetype kLargestRecord = 64 * 1024;

// Owns a descriptor and closes it on every return path. Copying is barred because two owners would
// close the same number twice, perhaps after it had been reused for another file.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

FileSecretStore::FileSecretStore(QString folder, QString fileName, Faults faults)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)), m_faults(std::move(faults)) {}

QString FileSecretStore::standardFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/brimvale/lock");
}

// A nonzero result replaces the real call; with no fault function set, each step runs.
int FileSecretStore::fault(Step step) const {
    return m_faults ? m_faults(step) : 0;
}

// Descriptors are never negative, so one int carries either the descriptor or the negated errno,
// and callers can single out -ENOENT.
int FileSecretStore::openFolder(bool create) const {
    const QByteArray path = QFile::encodeName(m_folder);
    if (create) {
        if (const int injected = fault(Step::makeFolder))
            return -injected;
        const QFileInfo info(m_folder);
        // Only the parents come from mkpath; the last folder is made by mkdir with 0700, so it is
        // never open to others, even briefly. If mkpath fails, mkdir fails too and its errno is
        // returned.
        QDir().mkpath(info.path());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return -errno;
    }
    if (const int injected = fault(Step::openFolder))
        return -injected;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    if (create) {
        // A folder that was made wider by hand is narrowed again before the record goes in.
        struct stat st {};
        // For example, 0755 & 0077 is 0055, so group or others have access and the mode is set to
        // 0700.
        if (::fstat(fd, &st) == 0 && (st.st_mode & 0077) != 0)
            ::fchmod(fd, 0700);
    }
    return fd;
}

SecretStore::Read FileSecretStore::read() const {
    const int folderFd = openFolder(false);
    if (folderFd == -ENOENT)
        return {Answer::missing, {}, kItemNotFound};
    if (folderFd < 0)
        return {Answer::unreadable, {}, -folderFd};
    Fd folder(folderFd);
    if (const int injected = fault(Step::openFile))
        return {Answer::unreadable, {}, injected};
    const QByteArray name = QFile::encodeName(m_fileName);
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the file type check below then
    // refuses.
    Fd file(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        const int error = errno;
        if (error == ENOENT)
            return {Answer::missing, {}, kItemNotFound};
        return {Answer::unreadable, {}, error};
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return {Answer::unreadable, {}, errno};
    if (!S_ISREG(st.st_mode))
        return {Answer::unreadable, {}, EINVAL};
    if (st.st_size > kLargestRecord)
        return {Answer::unreadable, {}, EFBIG};
    if (const int injected = fault(Step::readFile))
        return {Answer::unreadable, {}, injected};
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {Answer::unreadable, {}, errno};
        }
        if (got == 0)
            break;
        data.append(buffer, got);
        // The size is checked again because the file can grow after fstat.
        if (data.size() > kLargestRecord)
            return {Answer::unreadable, {}, EFBIG};
    }
    return {Answer::found, data, kSuccess};
}

int FileSecretStore::write(const QByteArray& data) {
    const int folderFd = openFolder(true);
    if (folderFd < 0)
        return -folderFd;
    Fd folder(folderFd);
    const QByteArray name = QFile::encodeName(m_fileName);
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        if (const int injected = fault(Step::createTemp))
            return injected;
        // For "lock.json" in process 4321 the first try is ".tmp_lock.json.4321.0". O_EXCL refuses
        // a name already present, and the next number is tried, up to 15.
        tempName = ".tmp_" + name + '.' + QByteArray::number(::getpid()) + '.' + QByteArray::number(attempt);
        fd = ::openat(folder.get(), tempName.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    Fd temp(fd);
    // The error is passed by value, so errno is read before unlinkat can change it.
    auto fail = [&](int error) {
        ::unlinkat(folder.get(), tempName.constData(), 0);
        return error;
    };
    if (const int injected = fault(Step::writeTemp))
        return fail(injected);
    qsizetype written = 0;
    // write may take fewer bytes than asked: of 100, it may store 60, and the next round sends the
    // other 40.
    while (written < data.size()) {
        const ssize_t n = ::write(temp.get(), data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += n;
    }
    if (const int injected = fault(Step::syncTemp))
        return fail(injected);
    // The bytes must reach the disk before the rename, or a crash could leave the record's name on
    // an incomplete file.
    if (::fsync(temp.get()) != 0)
        return fail(errno);
    if (const int injected = fault(Step::rename))
        return fail(injected);
    if (::renameat(folder.get(), tempName.constData(), folder.get(), name.constData()) != 0)
        return fail(errno);
    // The new record is in place once renamed; a failed flush of the folder's entry cannot be undone
    // and is not reported, so the caller never believes the old record is still the one stored.
    ::fsync(folder.get());
    return kSuccess;
}

int FileSecretStore::remove() {
    const int folderFd = openFolder(false);
    if (folderFd == -ENOENT)
        return kSuccess;
    if (folderFd < 0)
        return -folderFd;
    Fd folder(folderFd);
    if (const int injected = fault(Step::unlink))
        return injected;
    const QByteArray name = QFile::encodeName(m_fileName);
    // ENOENT is accepted because the record may vanish between opening the folder and this call.
    if (::unlinkat(folder.get(), name.constData(), 0) != 0 && errno != ENOENT)
        return errno;
    ::fsync(folder.get());
    return kSuccess;
}

} // namespace brimvale
