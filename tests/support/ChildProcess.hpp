#pragma once

// A program run as a child of the test, its output read through a pipe. Every wait has a
// time-out, and a child still running when the helper goes is ended.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

class ChildProcess {
  public:
    enum class Output { Stdout, StdoutAndStderr };
    // Changes to the environment the child starts in: a value to set, or null to unset.
    using Environment = std::vector<std::pair<const char*, const char*>>;
    enum class Read { Line, Ended, TimedOut };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        stop();
        closeOutput();
    }

    // Runs args[0] (a path, or a name looked up in PATH) with the rest as its arguments.
    // False when there is no pipe or no process; a program that cannot be run ends at once
    // with status 127.
    bool start(std::vector<std::string> args, Output output = Output::Stdout,
               const Environment& environment = {}) {
        if (args.empty() || running())
            return false;
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // Close-on-exec, so that another child does not hold this one's output open.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            if (output == Output::StdoutAndStderr)
                ::dup2(out[1], STDERR_FILENO);
            for (const auto& [name, value] : environment) {
                if (value)
                    ::setenv(name, value, 1);
                else
                    ::unsetenv(name);
            }
            const rlimit noCore{0, 0};  // a child that aborts leaves no core file behind
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return false;
        }
        closeOutput();
        out_ = out[0];
        return true;
    }

    // The next line of output, without its newline. When the output ends or the time-out
    // passes first, `line` holds what came of the line so far.
    Read readLine(std::string& line, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return Read::Line;
            }
            line = pending_;
            const Fill fill = readMore(deadline);
            if (fill == Fill::Ended)
                return Read::Ended;
            if (fill == Fill::TimedOut)
                return Read::TimedOut;
        }
    }

    // All the output until the child closes it, or what came until the time-out.
    std::string readAll(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readMore(deadline) == Fill::More) {
        }
        std::string all;
        all.swap(pending_);
        return all;
    }

    // Waits up to `timeout` for the child to end by itself; its exit status, or -1 when it
    // ended by a signal or had to be killed after the time-out.
    int wait(std::chrono::milliseconds timeout) {
        if (!running())
            return -1;
        const int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, int(timeout.count()));
            ::close(pidfd);
        }
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done != pid_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Asks the child to end with SIGTERM and waits for it as wait() does.
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!running())
            return -1;
        ::kill(pid_, SIGTERM);
        return wait(timeout);
    }

    bool running() const { return pid_ > 0; }
    // The child's process id while it runs, -1 otherwise.
    pid_t pid() const { return pid_; }

  private:
    enum class Fill { More, Ended, TimedOut };

    Fill readMore(std::chrono::steady_clock::time_point deadline) {
        if (out_ < 0)
            return Fill::Ended;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Fill::TimedOut;
        pollfd p{out_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready == 0)
            return Fill::TimedOut;
        char buffer[512];
        const ssize_t n = ready > 0 ? ::read(out_, buffer, sizeof buffer) : -1;
        if (n <= 0) {
            closeOutput();
            return Fill::Ended;
        }
        pending_.append(buffer, std::size_t(n));
        return Fill::More;
    }

    void closeOutput() {
        if (out_ >= 0)
            ::close(out_);
        out_ = -1;
    }

    pid_t pid_ = -1;
    int out_ = -1;         // the read end of the child's output, -1 once it ended
    std::string pending_;  // output read but not yet handed out
};

}  // namespace lumo::test
