/*
 * Queues work on Qt's process-wide thread pool through a single runner, created on first use.
 */
#include "platform/BackgroundRunner.h"

#include <QThreadPool>

namespace brimvale {

ThreadPoolRunner& ThreadPoolRunner::shared() {
    static ThreadPoolRunner runner;
    return runner;
}

void ThreadPoolRunner::run(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

} // namespace brimvale
