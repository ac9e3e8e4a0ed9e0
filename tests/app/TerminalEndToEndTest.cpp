// The built program on a terminal, as a person sees it: standard output and error on one
// pseudo-terminal, what it wrote played on a small screen model (carriage return, line feed,
// "erase in line", and on a terminal of known width the wrap at its edge), and the screen's last
// lines judged. The last thing on screen must be the outcome: no progress bar or wait drawn under
// it; an ending's message and advice come after its status line, every run; no bar wraps.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/StatusTexts.h"

extern char** environ;

namespace {

using Strings = std::vector<std::string>;

// Where the child's standard output and error both go.
enum class EChannel { Terminal, Pipe };

// A child whose standard output and error are one pseudo-terminal (of `columns` when given), or
// one pipe as `2>&1 |` makes; Finish reads everything it writes until it ends.
class CTerminalRun {
public:
    CTerminalRun(const CTerminalRun&) = delete;
    CTerminalRun& operator=(const CTerminalRun&) = delete;
    CTerminalRun() = default;
    ~CTerminalRun() {
        if (m_master >= 0) close(m_master);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }

    bool Start(const Strings& args, EChannel channel = EChannel::Terminal, int columns = 0) {
        const int slave = channel == EChannel::Terminal ? OpenTerminal(columns) : OpenPipe();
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
        for (;;) {
            pollfd end = {m_master, POLLIN, 0};
            if (poll(&end, 1, 1000) == 0) {
                if (Ended()) break;
                continue;
            }
            if (!ReadSome()) break;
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

    // One read of what is there (poll said so); false once nothing more will come.
    bool ReadSome() {
        char buffer[4096];
        ssize_t n = 0;
        do {
            n = read(m_master, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;  // EIO: every writer has closed the terminal
        m_written.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int Descriptor() const { return m_master; }

    const std::string& Written() const { return m_written; }

private:
    // The terminal's other side, for the child; -1 when none could be made.
    int OpenTerminal(int columns) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return -1;
        const char* name = ptsname(m_master);
        if (name == nullptr) return -1;
        const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        if (slave >= 0 && columns > 0 && ioctl(slave, TIOCSWINSZ, &size) != 0) {
            close(slave);
            return -1;
        }
        return slave;
    }

    // The pipe's write end, for the child.
    int OpenPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return -1;
        m_master = ends[0];
        return ends[1];
    }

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

// Reads all of `runs` at once until each has no writer left (none waits for a reader behind
// another), then their exit statuses.
std::vector<int> FinishAll(std::vector<std::unique_ptr<CTerminalRun>>& runs) {
    std::vector<pollfd> reading;
    std::vector<CTerminalRun*> owners;
    for (auto& run : runs) {
        reading.push_back({run->Descriptor(), POLLIN, 0});
        owners.push_back(run.get());
    }
    while (!reading.empty()) {
        // Each child ends within its `timeout`, and its terminal or pipe with it.
        if (poll(reading.data(), reading.size(), 1000) <= 0) continue;
        for (std::size_t i = reading.size(); i-- > 0;) {
            if (reading[i].revents == 0 || owners[i]->ReadSome()) continue;
            reading.erase(reading.begin() + static_cast<std::ptrdiff_t>(i));
            owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    std::vector<int> exits;
    for (auto& run : runs) exits.push_back(run->Finish());
    return exits;
}

// The screen after `written` on a terminal `columns` wide (0: wide enough for any line): its
// lines as they stand, trailing blanks cut. A row that the terminal began because the one above
// ran past its edge is joined to that one, so that a wrapped line is still one line here and a
// row left over from a wrapped bar shows as part of that bar.
Strings Screen(const std::string& written, std::size_t columns = 0) {
    struct Row {
        std::string text;
        bool wrapped = false;  // begun by the wrap of the row above
    };
    std::vector<Row> rows(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            rows.emplace_back();
            column = 0;
        } else if (c == '\033' && written.compare(i, 3, "\033[K") == 0) {
            std::string& row = rows.back().text;
            row.resize(std::min(row.size(), column));
            i += 2;
        } else {
            // A terminal wraps when a character comes with the cursor past the last column.
            if (columns != 0 && column >= columns) {
                rows.push_back({{}, true});
                column = 0;
            }
            std::string& row = rows.back().text;
            if (row.size() <= column) row.resize(column + 1, ' ');
            row[column++] = c;
        }
    }
    Strings lines;
    for (const Row& row : rows) {
        if (row.wrapped && !lines.empty()) {
            lines.back() += row.text;
        } else {
            lines.push_back(row.text);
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

// An ending with a message: its status line on standard output, then on standard error
// "Mendrix: " and the status again, and its advice. The two streams share one terminal or one
// pipe, and their lines used to race there: the message glued to the bar, the bar left standing,
// the status line after the advice. Each ending runs many times, since the race lost only some.
struct OrderCase {
    const char* name;
    const char* simulate;
    int exit;
    const char* outcome;
    bool drawsProgress;  // a bar or a wait is drawn on the way
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs of one ending; they go in waves of kRunsAtOnce side by side, which also keeps the machine
// busy, as the race needed.
constexpr int kRunsEach = 20;
constexpr int kRunsAtOnce = 10;
// Narrower than the full bar (some 70 characters): a bar that ignored the width would wrap.
constexpr int kNarrowColumns = 40;

struct Written {
    int exit;
    std::string bytes;
};

// kRunsEach runs of the program with `simulate`, their standard output and error on `channel`.
std::vector<Written> RunMany(const char* simulate, EChannel channel, int columns = 0) {
    std::vector<Written> written;
    while (written.size() < static_cast<std::size_t>(kRunsEach)) {
        std::vector<std::unique_ptr<CTerminalRun>> wave;
        for (int i = 0; i < kRunsAtOnce; ++i) {
            wave.push_back(std::make_unique<CTerminalRun>());
            if (!wave.back()->Start({"--cli", std::string("--simulate=program_ms=1,") + simulate},
                                    channel, columns)) {
                ADD_FAILURE() << "the program did not start";
                return {};
            }
        }
        const std::vector<int> exits = FinishAll(wave);
        for (std::size_t i = 0; i < wave.size(); ++i)
            written.push_back({exits[i], wave[i]->Written()});
    }
    return written;
}

// The lines from the outcome's status line to the end; empty when the lines are not, in order,
// the status line, "Mendrix: " with the status, and at least one line of advice.
Strings EndingLines(const Strings& lines, const std::string& outcome) {
    std::size_t status = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == outcome) {
            status = i;
            break;
        }
    }
    if (status + 2 >= lines.size()) return {};
    if (lines[status + 1] != std::string("Mendrix: ") + outcome) return {};
    for (std::size_t i = status + 2; i < lines.size(); ++i) {
        if (lines[i] == outcome || IsProgress(lines[i])) return {};
    }
    return Strings(lines.begin() + static_cast<std::ptrdiff_t>(status), lines.end());
}

// Each bar and wait as written, up to the carriage return or line feed after it.
Strings DrawnInPlace(const std::string& written) {
    Strings drawn;
    for (const char* start : {"Progress", "waiting for the boot loader"}) {
        for (std::size_t at = written.find(start); at != std::string::npos;
             at = written.find(start, at + 1)) {
            const std::size_t end = written.find_first_of("\r\n", at);
            drawn.push_back(written.substr(at, end == std::string::npos ? end : end - at));
        }
    }
    return drawn;
}

class EndingOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(EndingOrder, OnANarrowTerminalTheStatusLineComesBeforeItsAdviceAndNoBarIsLeft) {
    const OrderCase& c = GetParam();
    const std::vector<Written> runs = RunMany(c.simulate, EChannel::Terminal, kNarrowColumns);
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kRunsEach));
    Strings first;
    bool drawnAny = false;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const std::string& written = runs[run].bytes;
        ASSERT_EQ(runs[run].exit, c.exit) << "run " << run << ": " << written;
        const Strings screen = Screen(written, kNarrowColumns);
        // Every bar was taken off whole: none, and no half of one, stands anywhere.
        for (const std::string& line : screen)
            ASSERT_FALSE(IsProgress(line)) << "run " << run << ": " << written;
        const Strings ending = EndingLines(screen, c.outcome);
        ASSERT_FALSE(ending.empty()) << "run " << run << ": " << written;
        if (run == 0) first = ending;
        ASSERT_EQ(ending, first) << "run " << run;
        // Each bar and wait drawn fitted in the terminal, the last column left free.
        for (const std::string& drawn : DrawnInPlace(written)) {
            ASSERT_LT(drawn.size(), static_cast<std::size_t>(kNarrowColumns)) << drawn;
            drawnAny = true;
        }
    }
    // The update was shown on the way: the width was judged on a bar or a wait.
    EXPECT_EQ(drawnAny, c.drawsProgress);
}

TEST_P(EndingOrder, IntoOnePipeTheStatusLineComesBeforeItsAdvice) {
    const OrderCase& c = GetParam();
    const std::vector<Written> runs = RunMany(c.simulate, EChannel::Pipe);
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kRunsEach));
    Strings first;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        ASSERT_EQ(runs[run].exit, c.exit) << "run " << run << ": " << runs[run].bytes;
        const Strings ending = EndingLines(Screen(runs[run].bytes), c.outcome);
        ASSERT_FALSE(ending.empty()) << "run " << run << ": " << runs[run].bytes;
        if (run == 0) first = ending;
        ASSERT_EQ(ending, first) << "run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingOrder,
                         testing::Values(OrderCase{"Unplugged", "vanish_after=5", kExitUnplugged,
                                                   kTextUnpluggedDuringUpdate, true},
                                         OrderCase{"NoBootLoader", "never_boot=1",
                                                   kExitNoBootLoader, kTextNoBootLoader, false}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
