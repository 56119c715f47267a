#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <functional>

class QTimer;

namespace brimvale {

// Time for the app's models: the wall clock, a monotonic clock for pauses and polls, and one-shot
// timers on the main thread. Models take it by reference so that tests run polls and pauses in
// virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // The current date and time.
    virtual QDateTime now() const = 0;
    // Seconds on a monotonic clock with an arbitrary origin.
    virtual double monotonicSeconds() const = 0;

    // Calls `callback` on the main thread once `seconds` have passed, unless `context` was destroyed or
    // the timer was cancelled first. Returns the timer's id (never 0).
    virtual quint64 schedule(double seconds, QObject* context, std::function<void()> callback) = 0;
    // Cancels a timer that has not fired; an unknown or fired id is ignored.
    virtual void cancel(quint64 id) = 0;
};

// The real clock: QDateTime, a steady clock and QTimer.
class SystemClock final : public Clock {
public:
    static SystemClock& shared();

    QDateTime now() const override;
    double monotonicSeconds() const override;
    quint64 schedule(double seconds, QObject* context, std::function<void()> callback) override;
    void cancel(quint64 id) override;

private:
    quint64 m_nextId = 1;
    QHash<quint64, QTimer*> m_timers;
};

} // namespace brimvale
