/*
 * Keeps time as seconds elapsed since a fixed start and moves it only when a test asks. Timers sit
 * in a map ordered by due time, and advance() and runUntilIdle() both take them from the front
 * through fireNext().
 */
#include "fakes/VirtualClock.h"

#include <QCoreApplication>

namespace brimvale::test {

VirtualClock::VirtualClock(QDateTime start) : m_start(std::move(start)) {}

QDateTime VirtualClock::now() const {
    return m_start.addMSecs(static_cast<qint64>(m_elapsed * 1000.0));
}

quint64 VirtualClock::schedule(double seconds, QObject* context, std::function<void()> callback) {
    const quint64 id = m_nextId++;
    const double due = m_elapsed + std::max(0.0, seconds);
    // The id is part of the key, so timers due at the same moment fire in the order they were
    // scheduled.
    m_timers.emplace(std::make_pair(due, id), Timer{id, context, context != nullptr, std::move(callback)});
    return id;
}

void VirtualClock::cancel(quint64 id) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.id == id) {
            m_timers.erase(it);
            return;
        }
    }
}

bool VirtualClock::fireNext(double until) {
    if (m_timers.empty() || m_timers.begin()->first.first > until)
        return false;
    // The timer leaves the map before its callback runs, so the callback may schedule or cancel
    // freely.
    auto node = m_timers.extract(m_timers.begin());
    m_elapsed = std::max(m_elapsed, node.key().first);
    Timer& timer = node.mapped();
    // A timer whose context has died is dropped silently but still counts as fired.
    if (!timer.hadContext || timer.context)
        timer.callback();
    // Let queued calls the callback posted (results handed back to the main thread) run too.
    QCoreApplication::processEvents();
    return true;
}

int VirtualClock::advance(double seconds) {
    const double until = m_elapsed + seconds;
    int fired = 0;
    while (fireNext(until))
        ++fired;
    m_elapsed = until;
    return fired;
}

int VirtualClock::runUntilIdle(int limit) {
    int fired = 0;
    while (fired < limit && !m_timers.empty() && fireNext(m_timers.begin()->first.first))
        ++fired;
    return fired;
}

double VirtualClock::nextDueIn() const {
    if (m_timers.empty())
        return -1;
    return m_timers.begin()->first.first - m_elapsed;
}

} // namespace brimvale::test
