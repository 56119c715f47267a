#pragma once

#include "platform/BackgroundRunner.h"

#include <deque>

namespace brimvale::test {

// Background work that runs only when the test says so, in order, on the test's thread.
class ManualRunner final : public BackgroundRunner {
public:
    void run(std::function<void()> work) override {
        ++submitted;
        m_work.push_back(std::move(work));
    }
    // Runs the oldest waiting task; false when none waits.
    bool runNext() {
        if (m_work.empty())
            return false;
        auto work = std::move(m_work.front());
        m_work.pop_front();
        work();
        return true;
    }
    // Runs tasks (and the tasks they start) until none waits.
    void runAll() {
        while (runNext()) {
        }
    }
    std::size_t waiting() const { return m_work.size(); }
    int submitted = 0;

private:
    std::deque<std::function<void()>> m_work;
};

} // namespace brimvale::test
