/*
 * Starts a program in its own process group, with its output on two pipes or one pseudo-terminal,
 * and follows it until its exit status is collected. spawn prepares the descriptors and attributes
 * and returns the object that owns the child; tryReap or waitForExit then collects the status,
 * which terminationStatus and terminationSignal read afterwards. A mutex covers the pid and the
 * reaped flag together, so that signalling from one thread and reaping in another do not overlap.
 * Destroying the object before the child was reaped kills the child and its group.
 */
#include "core/device/ChildProcess.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace dunmere {

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// posix_spawn's attribute and file-action objects, destroyed on every path out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    SpawnSetup() {
        if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
            throwErrno(rc, "posix_spawn_file_actions_init");
        }
        if (int rc = posix_spawnattr_init(&attributes); rc != 0) {
            // The destructor does not run for an object whose constructor throws, so the first
            // half is released by hand here.
            posix_spawn_file_actions_destroy(&actions);
            throwErrno(rc, "posix_spawnattr_init");
        }
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void check(int rc, const char* what) {
    if (rc != 0) {
        throwErrno(rc, what);
    }
}

std::pair<FileDescriptor, FileDescriptor> makePipe() {
    int fds[2];
    // O_CLOEXEC keeps these descriptors out of started programs, while the copies adddup2 makes
    // for standard output and error lack the flag and stay open. A stray copy of a write end in
    // another child would keep the reader from seeing the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throwErrno(errno, "pipe2");
    }
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// A pseudo-terminal in raw mode, so the child's bytes arrive unchanged (no "\n" to "\r\n").
std::pair<FileDescriptor, FileDescriptor> makeTerminal() {
    FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) {
        throwErrno(errno, "posix_openpt");
    }
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        throwErrno(errno, "grantpt");
    }
    char name[128];
    if (int rc = ::ptsname_r(master.get(), name, sizeof name); rc != 0) {
        throwErrno(rc, "ptsname_r");
    }
    FileDescriptor slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        throwErrno(errno, "open pseudo-terminal");
    }
    termios modes{};
    if (::tcgetattr(slave.get(), &modes) == 0) {
        ::cfmakeraw(&modes);
        ::tcsetattr(slave.get(), TCSANOW, &modes);
    }
    return {std::move(master), std::move(slave)};
}

// A process that inherited an ignored SIGCHLD (Linux keeps it across exec) has its children reaped
// by the kernel, and their exit statuses are lost. The runner needs them, so it puts the default
// disposition back (or drops the no-wait flag from a handler) before it starts a child.
void keepChildStatuses() {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0) {
        return;
    }
    // sa_handler has a meaning only without SA_SIGINFO, so that flag is tested first.
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (ignored) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        ::sigaction(SIGCHLD, &defaults, nullptr);
    } else if (current.sa_flags & SA_NOCLDWAIT) {
        current.sa_flags &= ~SA_NOCLDWAIT;
        ::sigaction(SIGCHLD, &current, nullptr);
    }
}

// The descriptor becomes readable when the process ends, so it can be polled. Where pidfd_open is
// not available the result is an invalid descriptor and not an error, so code that uses m_exit has
// to allow for that.
FileDescriptor openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return FileDescriptor(static_cast<int>(fd));
    }
#else
    (void)pid;
#endif
    return FileDescriptor();
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::filesystem::path& executable,
                                                  const std::vector<std::string>& arguments, Output output) {
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    SpawnSetup setup;

    FileDescriptor outWrite;
    FileDescriptor errWrite;
    if (output == Output::pipes) {
        auto [outRead, outW] = makePipe();
        auto [errRead, errW] = makePipe();
        child->m_output = std::move(outRead);
        child->m_error = std::move(errRead);
        outWrite = std::move(outW);
        errWrite = std::move(errW);
        check(posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), STDOUT_FILENO), "adddup2");
        check(posix_spawn_file_actions_adddup2(&setup.actions, errWrite.get(), STDERR_FILENO), "adddup2");
    } else {
        auto [master, slave] = makeTerminal();
        child->m_output = std::move(master);
        outWrite = std::move(slave);
        check(posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), STDOUT_FILENO), "adddup2");
        // Standard error shares the terminal, so both streams arrive through m_output, and m_error
        // is not set in this mode.
        check(posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), STDERR_FILENO), "adddup2");
    }
    // A child that reads its standard input gets end of file at once and cannot wait for an answer
    // or take the parent's input.
    check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          "addopen");

    // Blocked and ignored signals are inherited across exec. The empty mask and the default
    // dispositions make sure that SIGINT or SIGTERM sent later acts on the child, whatever the
    // parent does with these signals.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) {
        sigaddset(&defaults, s);
    }
    check(posix_spawnattr_setflags(&setup.attributes,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "posix_spawnattr_setflags");
    // Group 0 means a new group whose id is the child's own pid. The calls to kill with -m_pid
    // rely on this to reach the child together with the processes it started.
    check(posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawnattr_setpgroup");
    check(posix_spawnattr_setsigmask(&setup.attributes, &empty), "posix_spawnattr_setsigmask");
    check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults), "posix_spawnattr_setsigdefault");

    const std::string path = executable.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // The array points into path and arguments, so both must outlive the posix_spawn call. That
    // call uses path as given and does not search PATH.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    keepChildStatuses();
    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
        rc != 0) {
        throwErrno(rc, "Could not start " + path);
    }
    child->m_pid = pid;
    child->m_name = executable.filename().string();
    // The child has not been reaped yet, so its pid cannot have been reused, even if it has
    // already ended.
    child->m_exit = openProcessDescriptor(pid);
    // outWrite and errWrite close here: the child holds the only write ends, so the reads end when
    // it (and anything it started) is gone.
    return child;
}

// SIGKILL cannot be caught, so the wait that follows is for a process that is already being ended;
// it collects the status so that no zombie stays behind. A child that was already reaped is left
// alone.
ChildProcess::~ChildProcess() {
    std::lock_guard lock(m_mutex);
    if (m_pid > 0 && !m_reaped) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
}

// Called with m_mutex held. Exit code 11 and death by signal 11 both give m_status 11; m_signal is
// set in the second case alone and tells them apart.
void ChildProcess::recordStatus(int status) {
    m_reaped = true;
    if (WIFEXITED(status)) {
        m_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_status = WTERMSIG(status);
        m_signal = WTERMSIG(status);
    } else {
        m_statusLost = true;
    }
}

bool ChildProcess::tryReap() {
    std::lock_guard lock(m_mutex);
    if (m_reaped) {
        return true;
    }
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(m_pid, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    // With WNOHANG, waitpid returns 0 while the child still runs; neither branch applies then and
    // the result is false.
    if (rc == m_pid) {
        recordStatus(status);
    } else if (rc < 0) {
        // Someone else collected it (ECHILD): it has ended, its status is lost.
        m_reaped = true;
        m_statusLost = true;
    }
    return m_reaped;
}

void ChildProcess::waitForExit() {
    // Not under the lock: signal() from another thread must not wait for the child's end. Only the
    // owning thread reaps, so the pid stays valid until recordStatus below.
    if (reaped()) {
        return;
    }
    siginfo_t info{};
    // WNOWAIT leaves the ended child uncollected, so its pid stays reserved until tryReap collects
    // it under the lock.
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    tryReap();
}

bool ChildProcess::reaped() const {
    std::lock_guard lock(m_mutex);
    return m_reaped;
}

std::int32_t ChildProcess::terminationStatus() const {
    std::lock_guard lock(m_mutex);
    if (m_statusLost) {
        throw std::system_error(ECHILD, std::generic_category(),
                                "The exit status of " + m_name + " could not be read");
    }
    return m_status;
}

std::optional<int> ChildProcess::terminationSignal() const {
    std::lock_guard lock(m_mutex);
    return m_signal;
}

std::string stoppedBySignalText(std::string_view toolName, int signalNumber) {
    // A table of our own rather than strsignal: the same words on every system and in every
    // locale, and safe on any thread. The numbers come from the system's own headers.
    static const std::array<std::pair<int, std::string_view>, 18> kNames{{
        {SIGHUP, "Hangup"},
        {SIGINT, "Interrupt"},
        {SIGQUIT, "Quit"},
        {SIGILL, "Illegal instruction"},
        {SIGTRAP, "Trace/breakpoint trap"},
        {SIGABRT, "Aborted"},
        {SIGBUS, "Bus error"},
        {SIGFPE, "Floating point exception"},
        {SIGKILL, "Killed"},
        {SIGUSR1, "User defined signal 1"},
        {SIGSEGV, "Segmentation fault"},
        {SIGUSR2, "User defined signal 2"},
        {SIGPIPE, "Broken pipe"},
        {SIGALRM, "Alarm clock"},
        {SIGTERM, "Terminated"},
        {SIGXCPU, "CPU time limit exceeded"},
        {SIGXFSZ, "File size limit exceeded"},
        {SIGSYS, "Bad system call"},
    }};
    // Stays in place for a number the table lacks. On Linux, "idevicebackup2" with 11 gives
    // "idevicebackup2 stopped by signal 11 (Segmentation fault)".
    std::string_view name = "unknown signal";
    for (const auto& [number, text] : kNames) {
        if (number == signalNumber) {
            name = text;
        }
    }
    return std::string(toolName) + " stopped by signal " + std::to_string(signalNumber) + " (" +
           std::string(name) + ")";
}

// The reaped flag is checked under the lock that tryReap also takes, so the pid cannot be
// collected between the check and the kill. The child alone is signalled when the group cannot be.
void ChildProcess::signal(int signalNumber) {
    std::lock_guard lock(m_mutex);
    if (!m_reaped && m_pid > 0) {
        if (::kill(-m_pid, signalNumber) != 0) {
            ::kill(m_pid, signalNumber);
        }
    }
}

// The counterpart of signal for the time after reaping: a group id remains in use while any member
// lives, so processes the child left behind can still be reached. With an empty group, kill fails
// and the result is ignored.
void ChildProcess::signalLeftovers(int signalNumber) {
    std::lock_guard lock(m_mutex);
    if (m_reaped && m_pid > 0) {
        ::kill(-m_pid, signalNumber);
    }
}

} // namespace dunmere
