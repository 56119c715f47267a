#pragma once

#include "core/device/ChildProcess.h"
#include "core/model/Timestamp.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dunmere {

// Links a running backup tool to the cancellation of the call that started it, and stops the tool
// gently, then firmly: the interrupt signal at once, the terminate request some seconds later, and a
// kill when even that is ignored.
class ProcessHandle {
public:
    using SteadyClock = std::chrono::steady_clock;

    struct Escalation {
        // From the interrupt to the terminate request.
        Seconds terminateAfter{5};
        // From the terminate request to the kill.
        Seconds killAfter{30};
    };

    explicit ProcessHandle(Escalation escalation);
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    // Starts the tool unless the run was already cancelled; false when it was (the tool never ran).
    // A cancellation cannot slip in between the start and the link: it waits for both and then
    // interrupts the started tool. Throws the launch error.
    bool start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
               ChildProcess::Output output);
    ChildProcess& child() { return *m_child; }

    // Marks the run cancelled and interrupts the tool.
    void cancel();
    bool cancelled() const;
    // Sends the interrupt signal once and arms the later steps; later calls change nothing, so
    // signals and timers never pile up. Does nothing before the start or after the tool ended.
    void interrupt();

    // Readable after an interrupt, so a loop waiting in poll() wakes to arm the next step.
    int wakeDescriptor() const { return m_wake.get(); }
    void clearWake();
    // Sends the steps that are due; returns how long until the next one, if one is armed.
    std::optional<SteadyClock::duration> escalate(SteadyClock::time_point now);

private:
    void interruptLocked(SteadyClock::time_point now);

    Escalation m_escalation;
    mutable std::mutex m_mutex;
    std::unique_ptr<ChildProcess> m_child;
    bool m_cancelled = false;
    std::optional<SteadyClock::time_point> m_interruptedAt;
    bool m_terminateSent = false;
    bool m_killSent = false;
    FileDescriptor m_wake;
};

} // namespace dunmere
