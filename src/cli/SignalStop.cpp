#include "cli/SignalStop.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace dunmere::cli {

std::stop_token installInterruptStop() {
    static std::stop_source source;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    // Blocked here, SIGINT is inherited blocked by every later thread and only the watcher takes it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        int count = 0;
        while (sigwait(&set, &signal) == 0) {
            if (++count == 1) {
                source.request_stop();
            } else {
                _exit(130);
            }
        }
    }).detach();
    return source.get_token();
}

} // namespace dunmere::cli
