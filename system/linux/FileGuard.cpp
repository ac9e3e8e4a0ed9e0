#include "system/FileGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a special file";
}

std::string NotRegular(mode_t mode) {
    return std::string("it is ") + KindName(mode) + ", not a regular file";
}

constexpr const char* kLinkRefused = "it is a symbolic link: Mendrix does not write through links";

// /dev/null swallows everything; /dev/full fails every write, which the trace then reports.
bool IsNullDevice(const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) return false;
    for (const char* node : {"/dev/null", "/dev/full"}) {
        struct stat device {};
        if (stat(node, &device) == 0 && S_ISCHR(device.st_mode) && device.st_rdev == info.st_rdev)
            return true;
    }
    return false;
}

// Why a file with `info` may not be written; "" when it may.
std::string Refusal(const struct stat& info, const std::vector<CGuardedFile>& guarded) {
    if (S_ISLNK(info.st_mode)) return kLinkRefused;
    if (IsNullDevice(info)) return {};
    if (!S_ISREG(info.st_mode)) return NotRegular(info.st_mode);
    for (const CGuardedFile& file : guarded) {
        struct stat other {};
        if (file.path.empty() || stat(file.path.c_str(), &other) != 0) continue;
        if (other.st_dev == info.st_dev && other.st_ino == info.st_ino) {
            return "it is " + file.role + " (" + file.path + "): Mendrix will not write over it";
        }
    }
    return {};
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

void ClearNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::string OutputRefusal(const std::string& path, const std::vector<CGuardedFile>& guarded) {
    struct stat info {};
    // A missing file is created later; any other failure shows when it is opened.
    if (lstat(path.c_str(), &info) != 0) return {};
    return Refusal(info, guarded);
}

std::FILE* OpenOutputFile(const std::string& path, EOutputOpen how,
                          const std::vector<CGuardedFile>& guarded, std::string& error) {
    // Looked at first, so the reason is the file's kind rather than what open() makes of it
    // (a running program: "Text file busy"); looked at again below on what was opened.
    error = OutputRefusal(path, guarded);
    if (!error.empty() && how == EOutputOpen::Replace) return nullptr;
    error.clear();
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    if (how == EOutputOpen::CreateNew) {
        struct stat stale {};
        // unlink removes a link itself, never what it points to.
        if (lstat(path.c_str(), &stale) == 0 && (S_ISREG(stale.st_mode) || S_ISLNK(stale.st_mode)))
            (void)unlink(path.c_str());
        flags |= O_EXCL;
    } else {
        // A FIFO without a reader fails at once (ENXIO) instead of waiting for one.
        flags |= O_NONBLOCK;
    }
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) {
        const int reason = errno;
        if (reason == ELOOP) {
            error = kLinkRefused;
        } else if (reason == ENXIO) {
            error = NotRegular(S_IFIFO);
        } else if (reason == EISDIR) {
            error = NotRegular(S_IFDIR);
        } else {
            error = ErrnoText(reason);
        }
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = ErrnoText(errno);
        close(fd);
        return nullptr;
    }
    error = Refusal(info, guarded);
    if (!error.empty()) {
        close(fd);
        return nullptr;
    }
    // Emptied only now that it is known to be a file the program may write.
    if (S_ISREG(info.st_mode) && how == EOutputOpen::Replace && ftruncate(fd, 0) != 0) {
        error = ErrnoText(errno);
        close(fd);
        return nullptr;
    }
    ClearNonBlocking(fd);
    std::FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        error = ErrnoText(errno);
        close(fd);
    }
    return file;
}

EInputOpen OpenInputFile(const std::string& path, const CInputRules& rules, std::FILE*& file,
                         std::string& error) {
    file = nullptr;
    error.clear();
    // Looked at before it is opened: opening a device node may have effects of its own.
    struct stat info {};
    const int looked = rules.followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (looked != 0) {
        if (errno == ENOENT) return EInputOpen::Missing;
        error = ErrnoText(errno);
        return EInputOpen::Unreadable;
    }
    if (S_ISLNK(info.st_mode)) {
        error = "it is a symbolic link: Mendrix does not follow links here";
        return EInputOpen::Refused;
    }
    const int fd =
        open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (rules.followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int reason = errno;
        if (reason == ENOENT) return EInputOpen::Missing;
        error = ErrnoText(reason);
        return reason == ELOOP ? EInputOpen::Refused : EInputOpen::Unreadable;
    }
    // Checked again on what was opened: the path may have changed in between.
    if (fstat(fd, &info) != 0) {
        error = ErrnoText(errno);
        close(fd);
        return EInputOpen::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        error = NotRegular(info.st_mode);
        close(fd);
        return EInputOpen::Refused;
    }
    if (static_cast<std::uint64_t>(info.st_size) > rules.maxBytes) {
        error = "it holds " + std::to_string(info.st_size) + " bytes, more than the " +
                std::to_string(rules.maxBytes) + " such a file can have";
        close(fd);
        return EInputOpen::Refused;
    }
    ClearNonBlocking(fd);
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        error = ErrnoText(errno);
        close(fd);
        return EInputOpen::Unreadable;
    }
    return EInputOpen::Opened;
}
