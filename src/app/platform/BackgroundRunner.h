#pragma once

#include <functional>

namespace brimvale {

// Where models run their background work (index reads, checks, folder scans). The real runner uses a
// thread pool; tests run the work when they choose, on their own thread. Work hands its results back
// to its model through `postTo` (ArchiveViewModel and friends), never by touching the model directly.
class BackgroundRunner {
public:
    virtual ~BackgroundRunner() = default;
    virtual void run(std::function<void()> work) = 0;
};

// The application's runner: Qt's global thread pool.
class ThreadPoolRunner final : public BackgroundRunner {
public:
    static ThreadPoolRunner& shared();
    void run(std::function<void()> work) override;
};

} // namespace brimvale
