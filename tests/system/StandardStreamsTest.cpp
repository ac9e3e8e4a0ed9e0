// Closed standard streams and a reader that went away, in a child process of the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "system/StandardStreams.h"

namespace {

// Runs `body` in a child; its exit status (-1 when a signal ended it).
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedOnesAreTakenByTheNullDeviceSoNoFileGetsTheirNumber) {
    const int status = InChild([] {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        GuardStandardStreams();
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            if (fcntl(fd, F_GETFD) == -1) return 10 + fd;
        }
        // The next file opened gets a number above the three.
        const int next = open("/dev/null", O_RDONLY);
        return next > STDERR_FILENO ? 0 : 20;
    });
    EXPECT_EQ(status, 0);
}

TEST(StandardStreams, WritingToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
    const int status = InChild([] {
        GuardStandardStreams();
        int ends[2];
        if (pipe(ends) != 0) return 30;
        close(ends[0]);
        const char text[] = "lost\n";
        const ssize_t written = write(ends[1], text, sizeof text - 1);
        return written < 0 && errno == EPIPE ? 0 : 31;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
