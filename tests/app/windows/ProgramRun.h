#pragma once
// Runs the built program as a child process with its standard output and error captured in
// temporary files, for end-to-end tests. Start returns at once, so several runs can go on side
// by side; Wait blocks until the child has ended (a hung child is ended after the hang limit).

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class CProgramRun {
public:
    // Milliseconds after which a hung program is ended; far beyond any update's time-outs.
    static constexpr DWORD kHangLimitMs = 300000;

    CProgramRun() = default;
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;
    ~CProgramRun() {
        (void)Wait();
        std::remove(m_outPath.c_str());
        std::remove(m_errPath.c_str());
    }

    // Starts `program` with `args`, without the environment variables named in `unset` and with
    // the "NAME=value" entries of `set`; false when it could not be started. The child has a
    // process group of its own, so that a Ctrl-Break sent to it reaches it alone.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& unset = {},
               const std::vector<std::string>& set = {}) {
        static std::atomic<unsigned> s_counter{0};
        // Console control events travel through a console that both ends share: a test run
        // under CTest has none, so it makes one, which its children then inherit.
        static const bool s_console = GetConsoleWindow() != nullptr || AllocConsole() != 0;
        (void)s_console;
        char folder[MAX_PATH + 1] = {};
        GetTempPathA(sizeof folder, folder);
        const std::string stem = std::string(folder) + "mendrix-run-" +
                                 std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++s_counter);
        m_outPath = stem + ".out";
        m_errPath = stem + ".err";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        const HANDLE out = CreateFileA(m_outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const HANDLE err = CreateFileA(m_errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::string commandLine = Quoted(program);
        for (const std::string& arg : args) commandLine += " " + Quoted(arg);
        std::string environment = Environment(unset, set);
        PROCESS_INFORMATION process = {};
        const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                                            TRUE, CREATE_NEW_PROCESS_GROUP, environment.data(),
                                            nullptr, &startup, &process);
        CloseHandle(out);
        CloseHandle(err);
        if (!started) return false;
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_processId = process.dwProcessId;
        return true;
    }

    // Waits for the end; the exit status (-1 when it had to be ended).
    int Wait() {
        if (m_process != nullptr) {
            if (WaitForSingleObject(m_process, kHangLimitMs) != WAIT_OBJECT_0) {
                TerminateProcess(m_process, 255);
                WaitForSingleObject(m_process, INFINITE);
                m_exit = -1;
            } else {
                DWORD code = 0;
                GetExitCodeProcess(m_process, &code);
                m_exit = static_cast<int>(code);
            }
            CloseHandle(m_process);
            m_process = nullptr;
        }
        return m_exit;
    }

    // Ctrl-Break to the child's process group (Ctrl-C cannot be sent to one group alone).
    bool Interrupt() const {
        return m_process != nullptr && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, m_processId);
    }

    // What the program wrote, its CR LF line ends (text mode of the C runtime) read as LF.
    std::string Out() const { return Read(m_outPath); }
    std::string Err() const { return Read(m_errPath); }

private:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string lines = text.str();
        std::string::size_type at = 0;
        while ((at = lines.find("\r\n", at)) != std::string::npos) lines.erase(at, 1);
        return lines;
    }

    // One argument as the C runtime's command-line parser reads it back.
    static std::string Quoted(const std::string& arg) {
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
        std::string quoted = "\"";
        std::size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            quoted += c;
        }
        quoted.append(backslashes * 2, '\\');
        return quoted + "\"";
    }

    // This process's environment without `unset`, with `set`: NUL-separated, NUL-ended.
    static std::string Environment(const std::vector<std::string>& unset,
                                   const std::vector<std::string>& set) {
        std::string block;
        char* strings = GetEnvironmentStringsA();
        for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
            bool keep = true;
            for (const std::string& name : unset) {
                keep = keep && !(_strnicmp(entry, name.c_str(), name.size()) == 0 &&
                                 entry[name.size()] == '=');
            }
            if (keep) block.append(entry).push_back('\0');
        }
        FreeEnvironmentStringsA(strings);
        for (const std::string& entry : set) block.append(entry).push_back('\0');
        block.push_back('\0');
        return block;
    }

    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    int m_exit = -1;
    std::string m_outPath;
    std::string m_errPath;
};
