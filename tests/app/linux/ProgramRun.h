#pragma once
// Runs the built program as a child process with its standard output and error captured, for
// end-to-end tests. Start returns at once, so several runs can go on side by side; Wait blocks
// until the child has ended (every run of the program is bounded by its own time-outs, and the
// child is started under `timeout` so that a hung program still ends). Standard output goes to a
// file, or (EOutput::Pipe) to a pipe the test reads line by line and may close early, as
// `| head -1` does; EOutput::Closed starts the program with its three standard streams closed;
// EOutput::StalledPipes gives standard output and error a pipe each that nobody reads until the
// test calls ReadToEnd (a reader that stalls); EOutput::FullPipes the same, each pipe filled to
// the brim before the program starts (a reader far behind), the filler left out of Out and Err.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

enum class EOutput { File, Pipe, Closed, StalledPipes, FullPipes };

class CProgramRun {
public:
    // Seconds after which a hung program is killed; far beyond any update's time-outs.
    static constexpr const char* kHangLimitSeconds = "300";

    CProgramRun() = default;
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;
    ~CProgramRun() {
        CloseOutput();
        (void)Wait();
        std::remove(m_outPath.c_str());
        std::remove(m_errPath.c_str());
    }

    // Starts `program` with `args`, without the environment variables named in `unset` and with
    // the "NAME=value" entries of `set`; false when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& unset = {}, const std::vector<std::string>& set = {},
               EOutput output = EOutput::File) {
        char outPattern[] = "/tmp/mendrix-out-XXXXXX";
        char errPattern[] = "/tmp/mendrix-err-XXXXXX";
        const int out = mkstemp(outPattern);
        const int err = mkstemp(errPattern);
        m_outPath = outPattern;
        m_errPath = errPattern;
        std::vector<std::string> argv = {"timeout", kHangLimitSeconds, program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int ends[2] = {-1, -1};
        int errEnds[2] = {-1, -1};
        const bool stalled = output == EOutput::StalledPipes || output == EOutput::FullPipes;
        const bool piped = output == EOutput::Pipe || stalled;
        if (piped && pipe2(ends, O_CLOEXEC) != 0) return false;
        if (stalled && pipe2(errEnds, O_CLOEXEC) != 0) return false;
        if (output == EOutput::FullPipes) {
            m_outFiller = Fill(ends[1]);
            m_errFiller = Fill(errEnds[1]);
        }
        if (output == EOutput::Closed) {
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            posix_spawn_file_actions_adddup2(&actions, piped ? ends[1] : out, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, errEnds[1] >= 0 ? errEnds[1] : err,
                                             STDERR_FILENO);
        }
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e) {
            bool keep = true;
            for (const std::string& name : unset) {
                keep = keep && !(std::strncmp(*e, name.c_str(), name.size()) == 0 &&
                                 (*e)[name.size()] == '=');
            }
            if (keep) env.push_back(*e);
        }
        std::vector<std::string> added = set;
        for (std::string& entry : added) env.push_back(entry.data());
        env.push_back(nullptr);
        const bool started =
            posix_spawnp(&m_pid, "timeout", &actions, nullptr, raw.data(), env.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out);
        close(err);
        if (ends[1] >= 0) close(ends[1]);
        if (errEnds[1] >= 0) close(errEnds[1]);
        m_pipe = ends[0];
        m_errPipe = errEnds[0];
        m_piping = piped;
        m_errPiping = m_errPipe >= 0;
        if (!started) m_pid = -1;
        return started;
    }

    // EOutput::Pipe: the next line of standard output, without its newline; false at the end.
    // Blocks until the program writes one or ends (its own time-outs bound that).
    bool ReadLine(std::string& line) {
        line.clear();
        for (char c = 0; m_pipe >= 0;) {
            const ssize_t n = read(m_pipe, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_piped += c;
            if (c == '\n') return true;
            line += c;
        }
        return false;
    }
    // EOutput::Pipe: stops reading, as a reader that goes away does.
    void CloseOutput() {
        if (m_pipe >= 0) close(m_pipe);
        if (m_errPipe >= 0) close(m_errPipe);
        m_pipe = -1;
        m_errPipe = -1;
    }

    // EOutput::StalledPipes: the read end of standard error's pipe (to shrink it, to see how much
    // waits in it).
    int ErrorPipe() const { return m_errPipe; }
    // EOutput::StalledPipes: the reader comes back and reads both pipes until the program has
    // closed them (it ends).
    void ReadToEnd() {
        char buffer[65536];
        while (m_pipe >= 0 || m_errPipe >= 0) {
            pollfd ends[2] = {{m_pipe, POLLIN, 0}, {m_errPipe, POLLIN, 0}};
            if (poll(ends, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (ends[i].fd < 0 || ends[i].revents == 0) continue;
                const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n > 0) {
                    // The filler first, left out.
                    std::size_t& filler = i == 0 ? m_outFiller : m_errFiller;
                    const std::size_t skip = std::min(filler, static_cast<std::size_t>(n));
                    filler -= skip;
                    (i == 0 ? m_piped : m_errPiped)
                        .append(buffer + skip, static_cast<std::size_t>(n) - skip);
                    continue;
                }
                close(ends[i].fd);
                (i == 0 ? m_pipe : m_errPipe) = -1;
            }
        }
    }

    // Waits for the end at most until `deadline`; false when the program is still running.
    template <typename TimePoint>
    bool EndsBy(TimePoint deadline) {
        while (m_pid > 0) {
            int status = 0;
            const pid_t ended = waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_pid = -1;
                break;
            }
            if (ended < 0 && errno != EINTR) return false;
            if (TimePoint::clock::now() > deadline) return false;
            // Polled: a child's end wakes no condition this process can wait on with a bound.
            poll(nullptr, 0, 5);
        }
        return true;
    }

    // Waits for the end; the exit status (-1 when it did not exit normally).
    int Wait() {
        if (m_pid > 0) {
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
        return m_exit;
    }

    // Sends `signal` to the run (the `timeout` wrapper hands it on to the program).
    bool Signal(int signal) const { return m_pid > 0 && kill(m_pid, signal) == 0; }
    // Ctrl-C.
    bool Interrupt() const { return Signal(SIGINT); }
    // Sends `signal` to the program itself, past the `timeout` wrapper (which hands on only the
    // signals that end a program).
    bool SignalProgram(int signal) const {
        if (m_pid <= 0) return false;
        const std::string children =
            Read("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/children");
        const pid_t program = static_cast<pid_t>(std::atol(children.c_str()));
        return program > 0 && kill(program, signal) == 0;
    }

    // Standard output; with EOutput::Pipe what has been read of it.
    std::string Out() const { return m_piping ? m_piped : Read(m_outPath); }
    // Standard error; with EOutput::StalledPipes what has been read of it.
    std::string Err() const { return m_errPiping ? m_errPiped : Read(m_errPath); }

private:
    // Writes into the pipe at `fd` until it is full; the bytes written.
    static std::size_t Fill(int fd) {
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, '.');
        std::size_t filled = 0;
        for (;;) {
            const ssize_t n = write(fd, filler.data(), filler.size());
            if (n > 0) {
                filled += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        fcntl(fd, F_SETFL, flags);
        return filled;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    pid_t m_pid = -1;
    int m_exit = -1;
    std::string m_outPath;
    std::string m_errPath;
    int m_pipe = -1;
    int m_errPipe = -1;
    bool m_piping = false;
    bool m_errPiping = false;
    std::string m_piped;
    std::string m_errPiped;
    std::size_t m_outFiller = 0;  // EOutput::FullPipes: bytes before the program's own
    std::size_t m_errFiller = 0;
};
