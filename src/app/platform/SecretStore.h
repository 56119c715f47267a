#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace brimvale {

// One small secret record kept for the user alone, in place of a keychain item. Reads tell a record
// that is there, one that does not exist and one that cannot be read apart; writes replace the whole
// record at once or leave the old one in place. Status codes: 0 is success, `kItemNotFound` a missing
// record, any other value the failing call's errno.
class SecretStore {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kItemNotFound = -25300;

    enum class Answer { found, missing, unreadable };
    struct Read {
        Answer answer = Answer::missing;
        QByteArray data; // the record's bytes when found
        int status = kItemNotFound;
    };

    virtual ~SecretStore() = default;
    virtual Read read() const = 0;
    // Replaces the record; returns the status (0 when stored).
    virtual int write(const QByteArray& data) = 0;
    // Deletes the record; a record that is not there counts as deleted (0).
    virtual int remove() = 0;
};

// The record as a file readable by the user only: "lock.json" (0600) in a folder of its own (0700).
// The folder and the file are opened without following symbolic links; a write goes to a new
// temporary file that is flushed, renamed over the record, and the folder flushed after it.
class FileSecretStore final : public SecretStore {
public:
    // The calls a fault can be injected into (tests run as root, so permissions cannot be denied
    // with chmod).
    enum class Step {
        openFolder,
        openFile,
        readFile,
        makeFolder,
        createTemp,
        writeTemp,
        syncTemp,
        rename,
        unlink
    };
    // Returns the errno a step should fail with, or 0 to let it run.
    using Faults = std::function<int(Step)>;

    explicit FileSecretStore(QString folder, QString fileName = QStringLiteral("lock.json"),
                             Faults faults = {});

    // "$XDG_CONFIG_HOME/brimvale/lock": the app lock's folder.
    static QString standardFolder();

    Read read() const override;
    int write(const QByteArray& data) override;
    int remove() override;

    const QString& folder() const { return m_folder; }

private:
    int fault(Step step) const;
    // Opens the record's folder (made when `create`), or returns -errno.
    int openFolder(bool create) const;

    QString m_folder;
    QString m_fileName;
    Faults m_faults;
};

} // namespace brimvale
