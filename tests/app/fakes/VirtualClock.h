#pragma once

#include "platform/Clock.h"

#include <QPointer>
#include <map>

namespace brimvale::test {

// Virtual time for models: nothing fires until the test advances the clock, then every due timer fires
// in order of its due time (timers scheduled while advancing fire too when they fall due).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000));

    QDateTime now() const override;
    double monotonicSeconds() const override { return m_elapsed; }
    quint64 schedule(double seconds, QObject* context, std::function<void()> callback) override;
    void cancel(quint64 id) override;

    // Moves time forward, firing what falls due. Returns how many timers fired.
    int advance(double seconds);
    // Fires timers one after another, jumping to each due time, until none is left or `limit` fired.
    int runUntilIdle(int limit = 10'000);
    // Timers that have not fired yet.
    std::size_t pending() const { return m_timers.size(); }
    // When the next timer is due, in seconds from now (negative when none is pending).
    double nextDueIn() const;

private:
    struct Timer {
        quint64 id;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> callback;
    };
    bool fireNext(double until);

    QDateTime m_start;
    double m_elapsed = 0;
    quint64 m_nextId = 1;
    std::multimap<std::pair<double, quint64>, Timer> m_timers;
};

} // namespace brimvale::test
