#include "core/device/ProcessPump.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <poll.h>
#include <signal.h>
#include <system_error>
#include <unistd.h>

namespace dunmere {

namespace {

using SteadyClock = std::chrono::steady_clock;

// While no process descriptor tells when a child ends, its end is looked for this often.
constexpr auto kReapPollInterval = std::chrono::milliseconds(10);

int pollMilliseconds(std::optional<SteadyClock::duration> wait) {
    if (!wait) {
        return -1;
    }
    if (*wait <= SteadyClock::duration::zero()) {
        return 0;
    }
    // Round up, so a wait never ends just before its deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
    return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

// Reads what is there and hands it over; closes the descriptor at the end of the stream (a terminal
// whose other side closed reports EIO, which is its end too).
void readAvailable(FileDescriptor& fd, const std::function<void(std::string_view)>& take) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            if (take) {
                take(std::string_view(chunk, static_cast<std::size_t>(n)));
            }
            return;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        fd.reset();
        return;
    }
}

} // namespace

void ProcessPump::run(ChildProcess& child) const {
    std::optional<SteadyClock::time_point> drainUntil;
    for (;;) {
        const auto now = SteadyClock::now();
        const bool ended = child.tryReap();
        if (ended && !drainUntil) {
            drainUntil = now + drainGrace;
            if (stopAtExit && stopAtExit()) {
                child.signalLeftovers(SIGKILL);
                return;
            }
        }
        if (ended && !child.output().valid() && !child.error().valid()) {
            return;
        }
        if (ended && now >= *drainUntil) {
            // Something the child started still holds its output open: stop reading, and stop it.
            child.signalLeftovers(SIGKILL);
            return;
        }

        std::optional<SteadyClock::duration> wait;
        if (ended) {
            wait = *drainUntil - now;
        } else {
            const Round round = whileRunning ? whileRunning(now) : Round{};
            if (round.stop) {
                return;
            }
            wait = round.wait;
            if (child.exitDescriptor() < 0) {
                wait = wait ? std::min<SteadyClock::duration>(*wait, kReapPollInterval)
                            : SteadyClock::duration(kReapPollInterval);
            }
        }

        pollfd fds[4];
        nfds_t count = 0;
        const auto watch = [&](int fd) {
            fds[count] = {fd, POLLIN, 0};
            return static_cast<int>(count++);
        };
        const int wakeIndex = wakeDescriptor >= 0 ? watch(wakeDescriptor) : -1;
        const int outIndex = child.output().valid() ? watch(child.output().get()) : -1;
        const int errIndex = child.error().valid() ? watch(child.error().get()) : -1;
        if (!ended && child.exitDescriptor() >= 0) {
            watch(child.exitDescriptor());
        }
        const int ready = ::poll(fds, count, pollMilliseconds(wait));
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (ready <= 0) {
            continue;
        }
        const auto readable = [&](int index) {
            return index >= 0 && (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        };
        if (wakeIndex >= 0 && (fds[wakeIndex].revents & POLLIN) && onWake) {
            onWake();
        }
        if (readable(outIndex)) {
            readAvailable(child.output(), onOutput);
        }
        if (readable(errIndex)) {
            readAvailable(child.error(), onError);
        }
    }
}

} // namespace dunmere
