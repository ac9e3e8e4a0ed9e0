// The built program on a terminal, as a person sees it: standard output and error on one
// pseudo-terminal, what it wrote played on a small screen model (carriage return, line feed,
// "erase in line"), and the screen's last lines judged. The last thing on screen must be the
// outcome: no progress bar or wait drawn under it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/StatusTexts.h"

extern char** environ;

namespace {

using Strings = std::vector<std::string>;

// A child whose standard output and error are one pseudo-terminal; Finish reads everything it
// writes until it ends.
class CTerminalRun {
public:
    CTerminalRun(const CTerminalRun&) = delete;
    CTerminalRun& operator=(const CTerminalRun&) = delete;
    CTerminalRun() = default;
    ~CTerminalRun() {
        if (m_master >= 0) close(m_master);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }

    bool Start(const Strings& args) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return false;
        const char* name = ptsname(m_master);
        if (name == nullptr) return false;
        const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return false;
        Strings argv = {"timeout", "300", MENDRIX_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
        const bool started =
            posix_spawnp(&m_pid, "timeout", &actions, nullptr, raw.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(slave);
        if (!started) m_pid = -1;
        return started;
    }

    // Reads until the terminal has no writer left; the exit status.
    int Finish() {
        char buffer[4096];
        for (;;) {
            pollfd end = {m_master, POLLIN, 0};
            if (poll(&end, 1, 1000) == 0) {
                if (Ended()) break;
                continue;
            }
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // EIO: every writer has closed the terminal
            m_written.append(buffer, static_cast<std::size_t>(n));
        }
        if (m_pid > 0) {
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
        return m_exit;
    }

    const std::string& Written() const { return m_written; }

private:
    bool Ended() {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return true;
    }

    int m_master = -1;
    pid_t m_pid = -1;
    int m_exit = -1;
    std::string m_written;
};

// The screen after `written`: its lines as they stand, trailing blanks cut.
Strings Screen(const std::string& written) {
    Strings lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        std::string& line = lines.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\033' && written.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool IsProgress(const std::string& line) {
    return line.find("Progress") != std::string::npos ||
           line.find("waiting for the boot loader") != std::string::npos;
}

struct TerminalCase {
    const char* name;
    const char* simulate;
    int exit;
    const char* outcome;  // the status text that ends the update
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
    *out << c.name;
}

class Terminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(Terminal, TheOutcomeIsTheLastThingOnScreen) {
    const TerminalCase& c = GetParam();
    CTerminalRun run;
    ASSERT_TRUE(run.Start({"--cli", std::string("--simulate=program_ms=1") + c.simulate}));
    EXPECT_EQ(run.Finish(), c.exit);
    const Strings screen = Screen(run.Written());
    std::size_t outcome = screen.size();
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == c.outcome) outcome = i;
    }
    ASSERT_LT(outcome, screen.size()) << run.Written();
    // The outcome's own lines (its message and advice on standard error) may follow it; no
    // progress and no wait does.
    for (std::size_t i = outcome; i < screen.size(); ++i)
        EXPECT_FALSE(IsProgress(screen[i])) << "line " << i << ": " << screen[i];
    if (c.exit == kExitSuccess) EXPECT_EQ(screen.back(), c.outcome);
    // The update was shown on the way: the bar was there before it was taken off.
    EXPECT_NE(run.Written().find("Progress ["), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Terminal,
    testing::Values(TerminalCase{"Success", "", kExitSuccess, kTextBurnSuccess},
                    TerminalCase{"VerificationFailed", ",bad_crc=1", kExitVerificationFailed,
                                 kTextVerificationFailed},
                    TerminalCase{"Unplugged", ",vanish_after=300", kExitUnplugged,
                                 kTextUnpluggedDuringUpdate}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// While READ_BOOT_INFO is answered late, the terminal says the tablet is waited for.
TEST(Terminal, ALateBootLoaderIsWaitedForNotProgress) {
    CTerminalRun run;
    ASSERT_TRUE(run.Start({"--cli", "--simulate=program_ms=1,late_boot_info_ms=900"}));
    EXPECT_EQ(run.Finish(), kExitSuccess);
    EXPECT_NE(run.Written().find("waiting for the boot loader, try "), std::string::npos)
        << run.Written();
    EXPECT_EQ(Screen(run.Written()).back(), kTextBurnSuccess);
}

}  // namespace
