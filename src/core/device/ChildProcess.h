#pragma once

#include "core/platform/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace dunmere {

// One child process started from an argument vector, never through a shell. Its standard input is
// /dev/null, it leads a process group of its own (so its helpers can be signalled with it), and it
// starts with default signal handling and an empty signal mask whatever the caller's threads block.
// Starting one puts back the default SIGCHLD disposition of this process when it was ignored, so
// exit statuses can be collected.
// A child still running when this object is dropped is killed and reaped.
class ChildProcess {
public:
    enum class Output {
        // Standard output and standard error on two separate pipes.
        pipes,
        // Both streams on one pseudo-terminal, in the order written; a tool that block-buffers into
        // a pipe writes its lines promptly to a terminal.
        terminal,
    };

    // Throws std::system_error (the launch error) when the child cannot be started.
    static std::unique_ptr<ChildProcess> spawn(const std::filesystem::path& executable,
                                               const std::vector<std::string>& arguments, Output output);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    // Standard output (pipes) or the terminal carrying both streams.
    FileDescriptor& output() { return m_output; }
    // Standard error (pipes); not valid for a terminal.
    FileDescriptor& error() { return m_error; }
    // Readable once the child has ended; not valid where the system offers no process descriptors,
    // and then the caller polls tryReap() at short intervals.
    int exitDescriptor() const { return m_exit.get(); }

    // Collects the child's status if it has ended; true once it has been collected.
    bool tryReap();
    // Blocks until the child has ended and collects its status.
    void waitForExit();
    bool reaped() const;
    // The exit status, or the signal number for a child ended by a signal. Only after reaping.
    // Throws std::system_error when the status could not be collected: a lost status is never
    // taken for one the child gave.
    std::int32_t terminationStatus() const;
    // The signal that ended the child; none when it exited (or before reaping).
    std::optional<int> terminationSignal() const;

    // Sends a signal to the child's process group while the child has not been reaped; safe from
    // any thread.
    void signal(int signalNumber);
    // Sends a signal to what is left of the process group after the child was reaped (helpers that
    // still hold its output open).
    void signalLeftovers(int signalNumber);

private:
    ChildProcess() = default;
    void recordStatus(int status);

    pid_t m_pid = -1;
    FileDescriptor m_output;
    FileDescriptor m_error;
    FileDescriptor m_exit;
    mutable std::mutex m_mutex;
    bool m_reaped = false;
    bool m_statusLost = false;
    std::int32_t m_status = 0;
    std::optional<int> m_signal;
    std::string m_name;
};

// "idevicebackup2 stopped by signal 11 (Segmentation fault)": how a tool's end by a signal is told.
std::string stoppedBySignalText(std::string_view toolName, int signalNumber);

} // namespace dunmere
