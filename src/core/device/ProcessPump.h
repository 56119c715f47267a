#pragma once

#include "core/device/ChildProcess.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace dunmere {

// The one poll loop over a running child process: hands over its output (and standard error) as it
// arrives, collects its exit, and after the exit reads what is left for at most drainGrace; helpers
// of the child that still hold its output open then are killed. Runs on the calling thread until
// the child has ended and its output is closed (or the grace ran out, or a hook stopped it). Throws
// std::system_error when poll fails.
struct ProcessPump {
    using SteadyClock = std::chrono::steady_clock;

    struct Round {
        // The longest wait before the next round; none waits for output or the exit only.
        std::optional<SteadyClock::duration> wait;
        // Ends the loop at once (the hook killed and reaped the child).
        bool stop = false;
    };

    // Each round while the child runs: send what signals are due and say how long to wait.
    std::function<Round(SteadyClock::time_point now)> whileRunning;
    // Once the child has ended: true to stop reading at once, its helpers killed.
    std::function<bool()> stopAtExit;
    std::function<void(std::string_view bytes)> onOutput;
    std::function<void(std::string_view bytes)> onError;
    // A descriptor another thread makes readable to wake the loop, and what to do then.
    int wakeDescriptor = -1;
    std::function<void()> onWake;
    SteadyClock::duration drainGrace{};

    void run(ChildProcess& child) const;
};

} // namespace dunmere
