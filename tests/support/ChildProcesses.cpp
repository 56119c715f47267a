/*
 * Forks the children one by one and holds each in a read on a shared pipe, so that closing the
 * last write end frees them together.
 */
#include "support/ChildProcesses.h"

#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace dunmere::test {

std::vector<int> runTogether(int count, const std::function<int()>& body) {
    int gate[2];
    if (::pipe(gate) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            ::close(gate[1]);
            // No byte is ever written: the read returns 0 once the parent and all children have
            // closed their write ends. _exit then keeps a child from running the parent's exit
            // handlers.
            char c;
            // The parent closes its write end to release every child at once.
            if (::read(gate[0], &c, 1) < 0) {
                ::_exit(100);
            }
            try {
                ::_exit(body());
            } catch (...) {
                ::_exit(1);
            }
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> statuses;
    for (pid_t pid : children) {
        int status = -1;
        // Tries again when a signal interrupts the wait.
        while (::waitpid(pid, &status, 0) < 0) {
        }
        statuses.push_back(status);
    }
    return statuses;
}

} // namespace dunmere::test
