/*
 * Turns the stream of parsed progress values into a fraction, a byte count, a passcode flag and a
 * time estimate. Overall values move the fraction, batch values move the byte sums, and the first
 * sign of movement from either starts the clock that secondsLeft uses. finish closes the last
 * batch and is what sets the fraction to 1.
 */
#include "core/device/BackupProgressTracker.h"

#include <cmath>
#include <limits>

namespace dunmere {

namespace {

// Byte sums saturate rather than wrap; tool output never comes near the limit.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace

bool BackupProgressTracker::consume(const AcquisitionProgress& progress, Timestamp now) {
    if (const auto* overall = std::get_if<AcquisitionProgress::Overall>(&progress.kind)) {
        // The end of a passcode wait is a change to show even when the fraction does not rise.
        const bool waitEnded = m_waitingForPasscode;
        m_waitingForPasscode = false;
        double x = overall->percent / 100.0;
        if (std::isnan(x)) {
            return waitEnded;
        }
        if (!(x > 0)) {
            x = 0;
        }
        if (x > runningCap) {
            x = runningCap;
        }
        // A value that does not rise is dropped, so the display does not run backwards: after
        // 0.40, a report of 35 percent changes nothing.
        if (m_fraction && !(x > *m_fraction)) {
            return waitEnded;
        }
        if (x > 0 && !m_movingSince) {
            m_movingSince = now;
        }
        m_fraction = x;
        return true;
    }
    if (const auto* batch = std::get_if<AcquisitionProgress::Batch>(&progress.kind)) {
        m_waitingForPasscode = false;
        // A new total or a falling count means another batch has begun, so the old one's bytes are
        // banked. After 3 of 3 MB, a report of 1 of 5 MB makes 4 MB copied.
        if (batch->totalBytes != m_batchTotal || batch->currentBytes < m_batchCurrent) {
            m_completedBatchBytes = saturatingAdd(m_completedBatchBytes, m_batchCurrent);
        }
        m_batchTotal = batch->totalBytes;
        m_batchCurrent = batch->currentBytes;
        if (!m_movingSince && batch->currentBytes > 0) {
            m_movingSince = now;
        }
        return true;
    }
    if (std::holds_alternative<AcquisitionProgress::WaitingForPasscode>(progress.kind)) {
        if (m_waitingForPasscode) {
            return false;
        }
        m_waitingForPasscode = true;
        return true;
    }
    return false;
}

void BackupProgressTracker::finish() {
    m_completedBatchBytes = saturatingAdd(m_completedBatchBytes, m_batchCurrent);
    m_batchCurrent = 0;
    m_batchTotal = 0;
    m_fraction = 1.0;
    m_waitingForPasscode = false;
}

std::int64_t BackupProgressTracker::bytesCopied() const {
    return saturatingAdd(m_completedBatchBytes, m_batchCurrent);
}

std::optional<double> BackupProgressTracker::secondsLeft(Timestamp now) const {
    if (!m_fraction || !m_movingSince) {
        return std::nullopt;
    }
    const double f = *m_fraction;
    // Below 3 percent, or within the first minute, no estimate is given; after finish the fraction
    // is 1 and none is given either.
    if (!(f >= 0.03 && f < 1)) {
        return std::nullopt;
    }
    const double elapsed = (now - *m_movingSince).count();
    if (!(elapsed >= 60)) {
        return std::nullopt;
    }
    // Assumes the rate so far continues: 0.25 done in 120 s means 480 s in total, so 360 s are
    // left.
    return (1 - f) * (elapsed / f);
}

} // namespace dunmere
