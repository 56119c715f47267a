/*
 * Starts one child process and stops it in steps: SIGINT from interrupt() or cancel(), then
 * SIGTERM and SIGKILL from escalate(), which the loop watching the child has to keep calling with
 * the current time. One mutex guards the child and the stop flags, so a cancel from another thread
 * either precedes the start and prevents it, or finds a child to signal.
 */
#include "core/device/ProcessHandle.h"

#include <cerrno>
#include <cstdint>
#include <signal.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace dunmere {

ProcessHandle::ProcessHandle(Escalation escalation) : m_escalation(escalation) {
    // Non-blocking, so clearWake() returns at once when no wake is pending.
    m_wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake.valid()) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

ProcessHandle::~ProcessHandle() = default;

bool ProcessHandle::start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                          ChildProcess::Output output) {
    std::lock_guard lock(m_mutex);
    if (m_cancelled) {
        return false;
    }
    m_child = ChildProcess::spawn(executable, arguments, output);
    return true;
}

void ProcessHandle::cancel() {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    interruptLocked(SteadyClock::now());
}

bool ProcessHandle::cancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void ProcessHandle::interrupt() {
    std::lock_guard lock(m_mutex);
    interruptLocked(SteadyClock::now());
}

void ProcessHandle::interruptLocked(SteadyClock::time_point now) {
    // A set m_interruptedAt means SIGINT was already sent; returning here keeps a repeated call
    // from moving the later deadlines.
    if (!m_child || m_child->reaped() || m_interruptedAt) {
        return;
    }
    m_child->signal(SIGINT);
    m_interruptedAt = now;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
}

void ProcessHandle::clearWake() {
    // Reading resets the eventfd counter to zero; otherwise poll() would keep reporting it
    // readable.
    std::uint64_t value = 0;
    [[maybe_unused]] const auto got = ::read(m_wake.get(), &value, sizeof value);
}

std::optional<ProcessHandle::SteadyClock::duration> ProcessHandle::escalate(SteadyClock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (!m_child || !m_interruptedAt || m_killSent || m_child->reaped()) {
        return std::nullopt;
    }
    // Both deadlines count from the interrupt: with the defaults, SIGTERM is due after 5 s and
    // SIGKILL after 35 s.
    const auto terminateAt =
        *m_interruptedAt + std::chrono::duration_cast<SteadyClock::duration>(m_escalation.terminateAfter);
    const auto killAt =
        terminateAt + std::chrono::duration_cast<SteadyClock::duration>(m_escalation.killAfter);
    if (!m_terminateSent) {
        if (now < terminateAt) {
            return terminateAt - now;
        }
        m_child->signal(SIGTERM);
        m_terminateSent = true;
    }
    if (now < killAt) {
        return killAt - now;
    }
    m_child->signal(SIGKILL);
    m_killSent = true;
    return std::nullopt;
}

} // namespace dunmere
