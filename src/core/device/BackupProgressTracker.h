#pragma once

#include "core/device/AcquisitionProgress.h"
#include "core/model/Timestamp.h"

#include <cstdint>
#include <optional>

namespace dunmere {

// Folds the progress values of one backup run into what the user sees: a fraction that only rises
// and stays below 1 until the end, bytes copied, the passcode wait and an estimate of the time left.
// The caller passes the current time into every call.
class BackupProgressTracker {
public:
    // The highest fraction a running backup can show.
    static constexpr double runningCap = 0.99;

    // Returns true when the display should be refreshed.
    bool consume(const AcquisitionProgress& progress, Timestamp now);
    void finish();
    std::optional<double> secondsLeft(Timestamp now) const;

    std::int64_t bytesCopied() const;
    std::optional<double> fraction() const { return m_fraction; }
    bool waitingForPasscode() const { return m_waitingForPasscode; }
    std::optional<Timestamp> movingSince() const { return m_movingSince; }

    bool operator==(const BackupProgressTracker&) const = default;

private:
    std::optional<double> m_fraction;
    bool m_waitingForPasscode = false;
    std::optional<Timestamp> m_movingSince;
    std::int64_t m_completedBatchBytes = 0;
    std::int64_t m_batchCurrent = 0;
    std::int64_t m_batchTotal = 0;
};

} // namespace dunmere
