// The hold is an OFD lock (fcntl F_OFD_SETLK) on a lock file in /dev/shm, beside an abstract unix
// socket bound to a name derived from the key.
//
// The lock is what the whole machine sees: a file lock belongs to the file, so every program
// that opens the same file meets it, in any network namespace and whatever path or user it runs
// under. An OFD lock belongs to its open file description: two holds of one key inside one
// process conflict as between two programs, closing another descriptor of the file does not drop
// it (a classic POSIX record lock would fail both), and the kernel drops it with the last
// descriptor, so the hold ends with the process however it ends.
//
// The folder is /dev/shm: every Linux system has it (POSIX shared memory lives there), it is a
// world-writable sticky tmpfs for root and every ordinary user alike, emptied at boot and aged by
// no cleaner, and it is the machine's, not a session's. A service's PrivateTmp= or
// ProtectSystem=strict leaves it shared and writable, and a sandbox that is given the device
// nodes (a bind of /dev) is given it too. /run/lock is writable by root only on many systems,
// and /tmp is made private by PrivateTmp= and aged by systemd-tmpfiles. A sandbox with a /dev of
// its own (PrivateDevices=, bwrap --dev) sees neither the tablet's device nodes nor the hold.
//
// The lock file is opened with O_NOFOLLOW and never written. In a sticky folder the kernel
// (fs.protected_regular) refuses an O_CREAT open of an existing file of another user, so an
// existing file is opened without O_CREAT, and a missing one is made with O_EXCL and opened to
// every user (0666, whatever the umask). Something at the lock's name that is not such a file (a
// link planted there, a directory, a FIFO, a file of another user that this one may not open) is
// never followed or used, and the hold fails naming it, to be removed once no update runs: a hold
// that could not be seen by others would let two programs write one tablet. So does a lock file
// that cannot be made for any other reason (a read-only folder, one out of inodes or room, no OFD
// locks): the socket alone would not be seen from another network namespace, so nothing is sent.
// Only a missing folder (a sandbox with a /dev of its own, which has no /dev/shm) leaves the
// socket alone to hold the tablet, as far as it reaches, with a warning. After the lock is taken,
// the name must still lead to the locked file: a holder that releases removes its file (once its
// lock is gone, the file means nothing), and a program that locked that file in the meantime
// starts again with the new one.
//
// Who holds the tablet: the holder locks two more bytes far beyond the hold's, at offsets that
// spell its process id and the inode of its pid namespace. Another program reads them with
// F_OFD_GETLK, and names the process when it lives in the same pid namespace (a pid from another
// one would name a stranger). The socket names the holder too, within one network namespace, by
// SO_PEERCRED (which translates the pid between pid namespaces); it listens, the holder never
// accepts, and a connection it never sees costs it nothing. The socket is also a hold of its own
// for programs that cannot use the folder, and for older versions that know only the socket.

#include "system/TabletHold.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLockFolder = "/dev/shm";
// The byte whose lock is the hold, and where the holder's records start: the record at
// base + value, one byte long, for values below kRecordSpan.
constexpr off_t kHoldByte = 0;
constexpr off_t kProcessRecord = off_t{1} << 32;
constexpr off_t kNamespaceRecord = off_t{1} << 34;
constexpr off_t kRecordSpan = off_t{1} << 32;
// Starts over when the lock file was removed or replaced between open and lock.
constexpr int kLockAttempts = 8;

// The socket's name: a fixed prefix and the key's hash (letter case counts, as in Linux paths).
std::string HoldName(std::uint64_t hash) {
    char name[64];
    std::snprintf(name, sizeof name, "mendrix-tablet-hold-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

socklen_t AddressOf(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays '\0': the abstract namespace.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The program behind process `pid`, from /proc: "Mendrix, process 1234".
std::string DescribeProcess(pid_t pid) {
    std::string name;
    char file[64];
    std::snprintf(file, sizeof file, "/proc/%d/comm", static_cast<int>(pid));
    if (std::FILE* in = std::fopen(file, "re")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, in) != nullptr) {
            name = text;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        }
        std::fclose(in);
    }
    if (name.empty()) name = "a program";
    return name + ", process " + std::to_string(static_cast<int>(pid));
}

// Asks the socket bound to `name` who holds it; empty when that cannot be learnt (no such
// socket in this network namespace).
std::string AskHolder(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    sockaddr_un address;
    const socklen_t length = AddressOf(name, address);
    std::string holder;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
            holder = DescribeProcess(peer.pid);
        }
    }
    ::close(fd);
    return holder;
}

flock WriteLock(off_t start, off_t length) {
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    lock.l_pid = 0;  // OFD locks want it 0
    return lock;
}

// Where the first lock of another open file description lies within [start, start + length);
// -1 when there is none.
off_t LockedAt(int fd, off_t start, off_t length) {
    flock lock = WriteLock(start, length);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return -1;
    return lock.l_start;
}

// The inode of this process's pid namespace; 0 when /proc does not tell.
off_t PidNamespace() {
    struct stat info {};
    if (::stat("/proc/self/ns/pid", &info) != 0) return 0;
    return static_cast<off_t>(info.st_ino);
}

// The holder's records in the lock file open on `fd`; empty when it left none that name a
// process of this pid namespace.
std::string HolderFromLock(int fd) {
    const off_t process = LockedAt(fd, kProcessRecord, kRecordSpan);
    const off_t space = LockedAt(fd, kNamespaceRecord, kRecordSpan);
    const off_t own = PidNamespace();
    if (process <= kProcessRecord || space < 0 || own == 0 || space - kNamespaceRecord != own) {
        return {};
    }
    return DescribeProcess(static_cast<pid_t>(process - kProcessRecord));
}

// Leaves this process's records in the lock file it holds. Without them the hold stands, nameless.
void WriteHolderRecords(int fd) {
    const off_t space = PidNamespace();
    if (space <= 0 || space >= kRecordSpan) return;
    flock process = WriteLock(kProcessRecord + ::getpid(), 1);
    flock named = WriteLock(kNamespaceRecord + space, 1);
    (void)::fcntl(fd, F_OFD_SETLK, &process);
    (void)::fcntl(fd, F_OFD_SETLK, &named);
}

enum class ELockFile : std::uint8_t {
    Taken,     // `fd` holds the lock
    Held,      // another open file description holds it; `fd` is open for asking who
    Failed,    // no lock file could be made or used: the failure says why
    NoFolder,  // the folder is missing: no lock file can be made here
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char* KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "a special file";
}

CHoldFailure Foreign(const std::string& path, const std::string& is) {
    return {path, "is " + is + ", not a lock file of Mendrix's", true};
}

// Why the existing thing at `path` could not be opened (`error`): something planted there, or a
// folder that cannot be written.
CHoldFailure OpenFailure(const std::string& path, int error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return Foreign(path, KindName(info.st_mode));
        if (error == EACCES || error == EPERM) {
            const std::string owner = info.st_uid == ::geteuid()
                                          ? std::string("a file")
                                          : "a file of user " + std::to_string(info.st_uid);
            return Foreign(path,
                           owner + " that this user may not open (" + std::strerror(error) + ")");
        }
    }
    return {path, std::string("cannot be opened: ") + std::strerror(error), false};
}

// Opens the lock file at `path` (made when missing) and takes its lock.
ELockFile OpenAndLock(const std::string& path, int& fd, CHoldFailure& failure) {
    constexpr int kOpen = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const auto failed = [&fd, &failure](CHoldFailure why) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        failure = std::move(why);
        return ELockFile::Failed;
    };
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        fd = ::open(path.c_str(), kOpen);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), kOpen | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) continue;  // another program made it a moment ago
            if (fd < 0 && errno == ENOENT) return ELockFile::NoFolder;
            if (fd < 0) {
                return failed(
                    {path, std::string("cannot be made: ") + std::strerror(errno), false});
            }
            (void)::fchmod(fd, 0666);  // ours: every user of the machine must open it
        } else if (fd < 0) {
            return failed(OpenFailure(path, errno));  // a link (ELOOP), a directory, ...
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0)
            return failed({path, std::string("cannot be read: ") + std::strerror(errno), false});
        if (!S_ISREG(opened.st_mode)) return failed(Foreign(path, KindName(opened.st_mode)));
        flock hold = WriteLock(kHoldByte, 1);
        if (::fcntl(fd, F_OFD_SETLK, &hold) != 0) {
            const int error = errno;
            if (error == EAGAIN || error == EACCES) return ELockFile::Held;
            // No OFD locks here (a kernel before 3.15, a file system without locks).
            return failed({path, std::string("cannot be locked: ") + std::strerror(error), false});
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && SameFile(named, opened)) return ELockFile::Taken;
        ::close(fd);  // removed by its last holder, or replaced: start again with the new one
        fd = -1;
    }
    return failed(
        {path, "was replaced " + std::to_string(kLockAttempts) + " times while it was being locked",
         false});
}

// The open descriptors of one hold; kept in m_handle as a pointer.
struct CHoldFiles {
    int lock = -1;    // the lock file, locked; -1 when the folder could not be used
    int socket = -1;  // the bound socket; -1 when there are no sockets
};

// Removes the lock file when the name still leads to it (and this user may), then drops the lock.
void CloseLockFile(const std::string& path, int fd) {
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(mine, named)) {
        (void)::unlink(path.c_str());
    }
    ::close(fd);
}

}  // namespace

std::string CTabletHold::LockFileOf(const std::string& key) {
    return std::string(kLockFolder) + "/" + HoldName(KeyHash(key, false));
}

std::string CTabletHold::LockFile(const std::string& key) const {
    if (m_lockFolder.empty()) return LockFileOf(key);
    return m_lockFolder + "/" + HoldName(KeyHash(key, false));
}

bool CTabletHold::Acquire(const std::string& key, std::string& holder) {
    const std::string name = HoldName(KeyHash(key, false));
    const std::string path = LockFile(key);
    int lockFd = -1;
    switch (OpenAndLock(path, lockFd, m_failure)) {
        case ELockFile::Taken:
            WriteHolderRecords(lockFd);
            break;
        case ELockFile::Held:
            holder = AskHolder(name);
            if (holder.empty()) holder = HolderFromLock(lockFd);
            ::close(lockFd);
            return false;
        case ELockFile::Failed:
            return false;
        case ELockFile::NoFolder:
            m_warning = path.substr(0, path.rfind('/')) +
                        " is missing: a copy of Mendrix in another network namespace (a "
                        "sandbox, a service with a private network) would not be seen updating "
                        "this tablet.";
            break;
    }
    int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = AddressOf(name, address);
    if (socketFd >= 0 &&
        ::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        ::close(socketFd);
        socketFd = -1;
        if (error == EADDRINUSE) {
            // Held by a program that could not use the lock file, or knows only the socket.
            if (lockFd >= 0) CloseLockFile(path, lockFd);
            holder = AskHolder(name);
            return false;
        }
    }
    if (socketFd >= 0) (void)::listen(socketFd, 4);
    // Neither can be had (no sockets, no usable folder): the hold cannot be refused either.
    if (lockFd < 0 && socketFd < 0) return true;
    auto* files = new CHoldFiles{lockFd, socketFd};
    m_handle = static_cast<long long>(reinterpret_cast<std::uintptr_t>(files));
    m_key = key;
    return true;
}

void CTabletHold::Release() {
    if (m_handle >= 0) {
        auto* files = reinterpret_cast<CHoldFiles*>(static_cast<std::uintptr_t>(m_handle));
        // The socket first: a program that takes the lock a moment later must not find the
        // socket still bound; one that still finds the lock held reads the lock's records.
        if (files->socket >= 0) ::close(files->socket);
        if (files->lock >= 0) CloseLockFile(LockFile(m_key), files->lock);
        delete files;
    }
    m_handle = -1;
    m_key.clear();
}
