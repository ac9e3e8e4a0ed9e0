// The hold of a tablet on Linux: one holder per key on the whole machine, in this process, in
// another process and in another network namespace; released with its holder however it ends;
// never taken through something planted at the lock file's name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "system/TabletHold.h"
#include "tests/support/TempFolder.h"

namespace {

// A key no other test run meets.
std::string FreshKey(const char* what) {
    static std::atomic<int> s_count{0};
    return std::string("usb-port test-") + what + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++s_count);
}

std::string ThisProcess() {
    return "system_tests, process " + std::to_string(getpid());
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Removes what a test planted at a lock file's name, however the test ends.
struct CPlanted {
    std::string path;
    ~CPlanted() { Remove(); }
    void Remove() const {
        if (unlink(path.c_str()) != 0) (void)rmdir(path.c_str());
    }
};

TEST(TabletHold, TwoHoldsOfOneKeyInOneProcessConflictAndTheSecondNamesTheFirst) {
    const std::string key = FreshKey("one");
    CTabletHold first;
    std::string holder = "stale";
    ASSERT_TRUE(first.Take(key, holder));
    EXPECT_EQ(holder, "");
    EXPECT_EQ(first.Key(), key);
    EXPECT_TRUE(first.Take(key, holder)) << "held already: still held";

    CTabletHold second;
    EXPECT_FALSE(second.Take(key, holder));
    EXPECT_EQ(holder, ThisProcess());
    EXPECT_EQ(second.Key(), "");

    // Other keys, and no key, are free meanwhile.
    CTabletHold other;
    EXPECT_TRUE(other.Take(FreshKey("other"), holder));
    EXPECT_TRUE(other.Take("", holder));
    EXPECT_EQ(other.Key(), "");

    // Released: by Release, by taking another key, by the destructor.
    first.Release();
    EXPECT_TRUE(second.Take(key, holder));
    ASSERT_TRUE(second.Take(FreshKey("next"), holder));
    {
        CTabletHold scoped;
        EXPECT_TRUE(scoped.Take(key, holder));
    }
    EXPECT_TRUE(first.Take(key, holder));
}

// The lock file: one every user may open, left to nobody once its holder lets go; one left
// behind by a holder that could not remove it is no hold.
TEST(TabletHold, TheLockFileIsOpenToEveryUserAndMeansNothingWithoutItsHolder) {
    const std::string key = FreshKey("file");
    const std::string path = CTabletHold::LockFileOf(key);
    ASSERT_FALSE(path.empty());
    std::string holder;
    {
        CTabletHold hold;
        ASSERT_TRUE(hold.Take(key, holder));
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0666u);
        EXPECT_EQ(info.st_size, 0) << "never written";
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "removed by its holder";

    const CPlanted left{path};
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    CTabletHold again;
    EXPECT_TRUE(again.Take(key, holder)) << "a file alone holds nothing";
}

// Something planted at the lock file's name is never followed, opened or removed, and never
// lets the hold be taken: it could not be seen by another program. The failure names it, for
// the user to remove.
TEST(TabletHold, WhatIsPlantedAtTheLockFileIsNotFollowedAndTakesNoHold) {
    const CTempFolder folder("mendrix-hold-plant-");
    ASSERT_TRUE(folder.Made());
    const std::string target = folder.Path("target");
    std::ofstream(target) << "precious";
    struct Case {
        const char* name;
        bool (*plant)(const std::string& at, const std::string& target);
        const char* is;  // what the failure says it is
    };
    const Case cases[] = {
        {"a link to a file",
         [](const std::string& at, const std::string& to) {
             return symlink(to.c_str(), at.c_str()) == 0;
         },
         "is a symbolic link"},
        {"a dangling link",
         [](const std::string& at, const std::string& to) {
             return symlink((to + ".missing").c_str(), at.c_str()) == 0;
         },
         "is a symbolic link"},
        {"a FIFO",
         [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0666) == 0; },
         "is a FIFO"},
        {"a directory",
         [](const std::string& at, const std::string&) { return mkdir(at.c_str(), 0777) == 0; },
         "is a directory"}};
    for (const Case& c : cases) {
        const std::string key = FreshKey("plant");
        const CPlanted planted{CTabletHold::LockFileOf(key)};
        ASSERT_TRUE(c.plant(planted.path, target)) << c.name << ": " << std::strerror(errno);
        CTabletHold hold;
        std::string holder = "stale";
        EXPECT_FALSE(hold.Take(key, holder)) << c.name;
        EXPECT_EQ(holder, "") << c.name;
        EXPECT_EQ(hold.Key(), "") << c.name;
        EXPECT_EQ(hold.Failure().lockFile, planted.path) << c.name;
        EXPECT_TRUE(hold.Failure().foreign) << c.name;
        EXPECT_EQ(hold.Failure().what.rfind(c.is, 0), 0U) << c.name << ": " << hold.Failure().what;
        struct stat info {};
        EXPECT_EQ(lstat(planted.path.c_str(), &info), 0) << c.name << ": left where it was";
        EXPECT_EQ(ReadText(target), "precious") << c.name;
        EXPECT_NE(access((target + ".missing").c_str(), F_OK), 0) << c.name;
        // The target is not locked: a lock taken through the link would show here.
        const int fd = open(target.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
        EXPECT_EQ(probe.l_type, F_UNLCK) << c.name;
        close(fd);
        // Once it is gone, the tablet can be held.
        planted.Remove();
        EXPECT_TRUE(hold.Take(key, holder)) << c.name;
        EXPECT_EQ(hold.Failure().lockFile, "") << c.name;
    }
}

// What a hold in `folder` answers; run by another user (nobody) when this process is root,
// which may open any file, so that the file must belong to someone else to be closed to it.
struct CTakeAnswer {
    bool taken = false;
    CHoldFailure failure;
};

CTakeAnswer TakeInFolderAsAnotherUser(const std::string& folder, const std::string& key) {
    CTakeAnswer answer;
    std::string holder;
    if (geteuid() != 0) {
        CTabletHold hold(folder);
        answer.taken = hold.Take(key, holder);
        answer.failure = hold.Failure();
        return answer;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return answer;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        constexpr uid_t kNobody = 65534;
        std::string said = "failed to become nobody";
        if (setresgid(kNobody, kNobody, kNobody) == 0 &&
            setresuid(kNobody, kNobody, kNobody) == 0) {
            CTabletHold hold(folder);
            const bool taken = hold.Take(key, holder);
            said = std::string(taken ? "T" : "F") + (hold.Failure().foreign ? "f" : "-") +
                   hold.Failure().lockFile + "\n" + hold.Failure().what;
        }
        (void)!write(pipeFds[1], said.data(), said.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            said.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::size_t end = said.find('\n');
    if (said.size() < 2 || end == std::string::npos) {
        answer.failure.what = said;
        return answer;
    }
    answer.taken = said[0] == 'T';
    answer.failure.foreign = said[1] == 'f';
    answer.failure.lockFile = said.substr(2, end - 2);
    answer.failure.what = said.substr(end + 1);
    return answer;
}

// A file at the lock's name that this user may not open (another user's, closed to others) is
// no hold either: the failure names it and who it belongs to.
TEST(TabletHold, AFileThisUserMayNotOpenIsNamed) {
    const CTempFolder folder("mendrix-hold-foreign-");
    ASSERT_TRUE(folder.Made());
    ASSERT_EQ(chmod(folder.Path().c_str(), 01777), 0);  // another user may make files in it
    const std::string key = FreshKey("foreign");
    const std::string path = CTabletHold::LockFileOf(key);  // its name, in the system's folder
    const std::string lockFile = folder.Path(path.substr(path.rfind('/') + 1));
    // This user's file, closed to every other (and, not being root, to this user too).
    const int fd = open(lockFile.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    close(fd);
    if (geteuid() != 0) ASSERT_EQ(chmod(lockFile.c_str(), 0), 0);

    const CTakeAnswer answer = TakeInFolderAsAnotherUser(folder.Path(), key);
    EXPECT_FALSE(answer.taken);
    EXPECT_EQ(answer.failure.lockFile, lockFile) << answer.failure.what;
    EXPECT_TRUE(answer.failure.foreign);
    EXPECT_NE(answer.failure.what.find("may not open"), std::string::npos) << answer.failure.what;
    if (geteuid() == 0) {
        EXPECT_NE(answer.failure.what.find("of user 0"), std::string::npos) << answer.failure.what;
    }
    struct stat info {};
    EXPECT_EQ(lstat(lockFile.c_str(), &info), 0) << "left where it was";
}

// A lock file that cannot be made fails closed, naming it and the system's reason; a missing
// folder alone lets the socket hold the tablet, with a warning that says what it cannot see.
TEST(TabletHold, ALockFileThatCannotBeMadeFailsClosedAndAMissingFolderWarns) {
    const CTempFolder folder("mendrix-hold-folder-");
    ASSERT_TRUE(folder.Made());
    std::ofstream(folder.Path("plain")) << "a file, not a folder";
    const std::string notAFolder = folder.Path("plain");
    std::string holder = "stale";
    {
        const std::string key = FreshKey("notafolder");
        CTabletHold hold(notAFolder);
        EXPECT_FALSE(hold.Take(key, holder));
        EXPECT_EQ(holder, "");
        EXPECT_EQ(hold.Key(), "");
        EXPECT_EQ(hold.Failure().lockFile.rfind(notAFolder + "/mendrix-tablet-hold-", 0), 0U)
            << hold.Failure().lockFile;
        EXPECT_FALSE(hold.Failure().foreign);
        EXPECT_NE(hold.Failure().what.find(std::strerror(ENOTDIR)), std::string::npos)
            << hold.Failure().what;
        EXPECT_EQ(hold.Warning(), "");
    }
    const std::string missing = folder.Path("missing");
    const std::string key = FreshKey("missing");
    CTabletHold first(missing);
    ASSERT_TRUE(first.Take(key, holder));
    EXPECT_EQ(first.Failure().lockFile, "");
    EXPECT_EQ(first.Warning().rfind(missing + " is missing: ", 0), 0U) << first.Warning();
    EXPECT_NE(first.Warning().find("network namespace"), std::string::npos) << first.Warning();
    // The socket still holds the tablet against this network namespace.
    CTabletHold second(missing);
    EXPECT_FALSE(second.Take(key, holder));
    EXPECT_EQ(holder, ThisProcess());
    EXPECT_EQ(second.Failure().lockFile, "");
}

// A program that knows only the socket (an older Mendrix, or one that cannot use the lock
// file's folder) holds the tablet too.
TEST(TabletHold, AHolderOfTheSocketAloneHoldsTheTablet) {
    const std::string key = FreshKey("socket");
    CTabletHold probe;
    std::string holder;
    ASSERT_TRUE(probe.Take(key, holder));
    probe.Release();
    // The name the hold's socket takes, read back from a hold of the same key.
    const std::string lockFile = CTabletHold::LockFileOf(key);
    const std::string name = lockFile.substr(lockFile.rfind('/') + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    CTabletHold hold;
    EXPECT_FALSE(hold.Take(key, holder));
    EXPECT_EQ(holder, ThisProcess());
    EXPECT_NE(access(lockFile.c_str(), F_OK), 0) << "the refused hold left no lock file";
    close(fd);
    EXPECT_TRUE(hold.Take(key, holder));
}

// A hold in another process: a child that takes the key, in this network namespace or in a new
// one of its own, says so through a pipe and keeps it until it is told to end or is killed.
class CHoldingChild {
public:
    enum class EState { Holding, NoNamespace, Refused, Failed };

    CHoldingChild(const std::string& key, bool ownNetwork) {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            char state = 'H';
            CTabletHold hold;
            std::string holder;
            if (ownNetwork && unshare(CLONE_NEWNET) != 0) {
                state = 'N';
            } else if (!hold.Take(key, holder)) {
                state = 'R';
            }
            (void)!write(fromChild[1], &state, 1);
            char end = 0;
            (void)!read(toChild[0], &end, 1);  // until told, or the test ends
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_toChild = toChild[1];
        m_fromChild = fromChild[0];
    }
    ~CHoldingChild() {
        if (m_toChild >= 0) close(m_toChild);
        if (m_fromChild >= 0) close(m_fromChild);
        if (m_pid > 0) {
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Waits for the child's word (it comes at once; a child that dies says Failed).
    EState State() {
        char state = 0;
        ssize_t n = 0;
        do {
            n = read(m_fromChild, &state, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) return EState::Failed;
        if (state == 'H') return EState::Holding;
        if (state == 'N') return EState::NoNamespace;
        return state == 'R' ? EState::Refused : EState::Failed;
    }
    pid_t Pid() const { return m_pid; }
    // Ends the child as a crash would: no destructor, no release.
    void Kill() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
};

struct CChildCase {
    const char* name;
    bool ownNetwork;
};

void PrintTo(const CChildCase& c, std::ostream* out) {
    *out << c.name;
}

class HoldInAnotherProcess : public testing::TestWithParam<CChildCase> {};

TEST_P(HoldInAnotherProcess, IsSeenNamedAndEndsWithItsHolder) {
    const CChildCase& c = GetParam();
    const std::string key = FreshKey("child");
    CHoldingChild child(key, c.ownNetwork);
    const CHoldingChild::EState state = child.State();
    if (state == CHoldingChild::EState::NoNamespace) {
        GTEST_SKIP() << "no new network namespace here (it needs root and a kernel that allows it)";
    }
    ASSERT_EQ(state, CHoldingChild::EState::Holding);
    CTabletHold hold;
    std::string holder;
    EXPECT_FALSE(hold.Take(key, holder));
    EXPECT_EQ(holder, "system_tests, process " + std::to_string(child.Pid()));
    child.Kill();
    EXPECT_TRUE(hold.Take(key, holder)) << "released with its holder";
}

INSTANTIATE_TEST_SUITE_P(TabletHold, HoldInAnotherProcess,
                         testing::Values(CChildCase{"SameNetwork", false},
                                         CChildCase{"OwnNetwork", true}),
                         [](const testing::TestParamInfo<CChildCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
