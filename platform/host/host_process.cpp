#include "platform/host/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/host/presenter.h"

namespace {

constexpr int HandedSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void StartChild(const HostProgram& program, char* const* argv, char* const* envp, int reportFd) {
    for (int signal : HandedSignals) ::signal(signal, SIG_DFL);
    for (int signal : {SIGHUP, SIGTERM, SIGPIPE, SIGCHLD, SIGFPE, SIGSEGV, SIGBUS}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Move the chosen descriptors above the standard ones first, so none is overwritten
    // before it is copied.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        int fd = program.StandardFds[i] >= 0 ? program.StandardFds[i] : open("/dev/null", O_RDWR);
        moved[i] = fcntl(fd, F_DUPFD, 10);
    }
    for (int i = 0; i < 3; ++i) dup2(moved[i], i);
    // Nothing else of the door's reaches the program, whatever its close-on-exec flags say.
    if (reportFd > 3) close_range(3, static_cast<unsigned>(reportFd - 1), 0);
    close_range(static_cast<unsigned>(reportFd + 1), ~0u, 0);
    execve(program.Path.c_str(), argv, envp);
    int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

}  // namespace

HostProgramResult RunHostProgram(const HostProgram& program) {
    HostProgramResult result;
    std::vector<char*> argv, envp;
    for (const std::string& a : program.Arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : program.Environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        result.Error = errno;
        return result;
    }
    // Above the standard descriptors, which the child replaces before it could report.
    for (int& end : report) {
        if (end >= 3) continue;
        int moved = fcntl(end, F_DUPFD_CLOEXEC, 3);
        close(end);
        end = moved;
    }
    // The terminal's interrupt keys are the program's while it runs, not the door's.
    struct sigaction ignore {
    }, saved[std::size(HandedSignals)];
    ignore.sa_handler = SIG_IGN;
    for (size_t i = 0; i < std::size(HandedSignals); ++i) sigaction(HandedSignals[i], &ignore, &saved[i]);
    SuspendPresenter();
    pid_t child = fork();
    if (child == 0) StartChild(program, argv.data(), envp.data(), report[1]);
    close(report[1]);
    if (child < 0) {
        result.Error = errno;
    } else {
        int error = 0;
        ssize_t n;
        while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof error)) {
            result.Error = error;
        } else if (WIFEXITED(status)) {
            result.ExitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.Interrupted = WTERMSIG(status) == SIGINT;
            result.ExitCode = (128 + WTERMSIG(status)) & 0xFF;
        }
    }
    close(report[0]);
    ResumePresenter();
    for (size_t i = 0; i < std::size(HandedSignals); ++i) sigaction(HandedSignals[i], &saved[i], nullptr);
    return result;
}
