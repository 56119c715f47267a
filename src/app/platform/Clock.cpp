/*
 * Serves real time and one-shot timers, each kept under its id in m_timers until it fires, is
 * cancelled or dies with its context.
 */
#include "platform/Clock.h"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace brimvale {

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

double SystemClock::monotonicSeconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

quint64 SystemClock::schedule(double seconds, QObject* context, std::function<void()> callback) {
    const quint64 id = m_nextId++;
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
        // Forgotten before the callback runs, so cancelling this id from inside it does nothing.
        m_timers.remove(id);
        timer->deleteLater();
        callback();
    });
    // A timer destroyed with its context is forgotten.
    QObject::connect(timer, &QObject::destroyed, [this, id] { m_timers.remove(id); });
    m_timers.insert(id, timer);
    // Negative delays become 0, and the rest round to whole milliseconds: 0.0016 seconds starts a
    // 2 ms timer.
    timer->start(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
    return id;
}

void SystemClock::cancel(quint64 id) {
    // take also removes the entry, and yields null for an unknown or fired id.
    if (QTimer* timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace brimvale
