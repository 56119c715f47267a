#pragma once

#include "core/lock/LockPassword.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace brimvale {

// The lock's whole configuration, kept as one JSON record in the secret store.
struct LockRecord {
    dunmere::PasswordHash password;
    QString email;
    bool touchID = false;

    bool operator==(const LockRecord&) const = default;

    // {"password": {...}, "email": "...", "touchID": false}, compact.
    QByteArray toJson() const;
    // Absent when the bytes are not such a record (all three keys required).
    static std::optional<LockRecord> fromJson(const QByteArray& data);
};

// A change of the lock that was refused: `status` is the store's status code, or `kWhileLocked` for a
// change asked for while the app is locked.
class LockError : public std::runtime_error {
public:
    static constexpr int kWhileLocked = -128;

    explicit LockError(int status) : std::runtime_error("lock record not stored"), status(status) {}
    int status;
};

// How the user proved who they are; the word is what usage data records.
enum class UnlockWay { password, touchID, accountPassword, emailCode };

} // namespace brimvale
