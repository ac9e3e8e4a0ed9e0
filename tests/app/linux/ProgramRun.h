#pragma once
// Runs the built program as a child process with its standard output and error captured, for
// end-to-end tests. Start returns at once, so several runs can go on side by side; Wait blocks
// until the child has ended (every run of the program is bounded by its own time-outs, and the
// child is started under `timeout` so that a hung program still ends). Standard output goes to a
// file, or (EOutput::Pipe) to a pipe the test reads line by line and may close early, as
// `| head -1` does; EOutput::Closed starts the program with its three standard streams closed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

enum class EOutput { File, Pipe, Closed };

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
        if (output == EOutput::Pipe && pipe2(ends, O_CLOEXEC) != 0) return false;
        if (output == EOutput::Closed) {
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            posix_spawn_file_actions_adddup2(&actions, output == EOutput::Pipe ? ends[1] : out,
                                             STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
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
        m_pipe = ends[0];
        m_piping = output == EOutput::Pipe;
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
        m_pipe = -1;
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
    std::string Err() const { return Read(m_errPath); }

private:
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
    bool m_piping = false;
    std::string m_piped;
};
