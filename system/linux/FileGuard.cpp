#include "system/FileGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

// File systems whose files are the kernel's or a device's, not data: a write there talks to the
// kernel (/proc/self/comm renames the process, /sys changes a device). Magic numbers of statfs.
constexpr struct {
    unsigned long magic;
    const char* name;
} kKernelFileSystems[] = {
    {0x9fa0, "/proc"},          {0x62656572, "sysfs"},       {0x64626720, "debugfs"},
    {0x74726163, "tracefs"},    {0x27e0eb, "cgroup"},        {0x63677270, "cgroup2"},
    {0x73636673, "securityfs"}, {0x1cd1, "devpts"},          {0x62656570, "configfs"},
    {0xcafe4a11, "bpf"},        {0x6165676c, "pstore"},      {0xde5e81e4, "efivarfs"},
    {0x65735543, "fusectl"},    {0x42494e4d, "binfmt_misc"}, {0x19800202, "mqueue"},
    {0x958458f6, "hugetlbfs"},
};

std::string KernelFileSystemRefusal(const struct statfs& info) {
    for (const auto& kind : kKernelFileSystems) {
        if (static_cast<unsigned long>(info.f_type) == kind.magic) {
            return std::string("it is on ") + kind.name +
                   ", a file system of the kernel, not for files";
        }
    }
    return {};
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
    struct statfs where {};
    // A missing file is created later, in its folder: the folder's file system counts.
    if (lstat(path.c_str(), &info) != 0) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (statfs(folder.empty() ? "." : folder.c_str(), &where) == 0)
            return KernelFileSystemRefusal(where);
        // Any other failure shows when it is opened.
        return {};
    }
    std::string refusal = Refusal(info, guarded);
    if (refusal.empty() && S_ISREG(info.st_mode) && statfs(path.c_str(), &where) == 0)
        refusal = KernelFileSystemRefusal(where);
    return refusal;
}

std::string OutputRoomRefusal(const std::string& path, std::uint64_t bytes) {
    const std::filesystem::path file(path);
    std::string folder = file.parent_path().string();
    if (folder.empty()) folder = ".";
    const std::string name = file.filename().string();
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && name.size() > static_cast<std::size_t>(nameMax)) {
        return "its name is " + std::to_string(name.size()) + " characters long, more than the " +
               std::to_string(nameMax) + " its folder allows";
    }
    if (path.size() >= PATH_MAX) {
        return "its path is " + std::to_string(path.size()) + " characters long, more than the " +
               std::to_string(PATH_MAX - 1) + " the system allows";
    }
    std::string probe = folder + "/.mendrix-room-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return "cannot make a file in '" + folder + "': " + ErrnoText(errno);
    (void)unlink(probe.c_str());
    // Reserves the blocks as the write would take them (emulated by writing where the file
    // system cannot reserve): a full disk says so now.
    const int reserved = bytes > 0 ? posix_fallocate(fd, 0, static_cast<off_t>(bytes)) : 0;
    close(fd);
    if (reserved != 0) {
        return "no room for its " + std::to_string(bytes) + " bytes in '" + folder +
               "': " + ErrnoText(reserved);
    }
    return {};
}

std::string OutputOpenRefusal(const std::string& path, const std::vector<CGuardedFile>& guarded) {
    std::string refusal = OutputRefusal(path, guarded);
    if (!refusal.empty()) return refusal;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return OutputRoomRefusal(path, 0);
    // Opened and closed again: neither created nor emptied. A FIFO without a reader fails at
    // once (ENXIO) instead of waiting for one.
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        if (reason == ELOOP) return kLinkRefused;
        if (reason == ENXIO) return NotRegular(S_IFIFO);
        return ErrnoText(reason);
    }
    close(fd);
    return {};
}

CResult<std::FILE*> OpenOutputFile(const std::string& path, EOutputOpen how,
                                   const std::vector<CGuardedFile>& guarded) {
    // Looked at first, so the reason is the file's kind rather than what open() makes of it
    // (a running program: "Text file busy"); looked at again below on what was opened.
    if (how == EOutputOpen::Replace) {
        std::string refusal = OutputRefusal(path, guarded);
        if (!refusal.empty()) return CError(std::move(refusal));
    }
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
    struct stat before {};
    // A file this open makes and then refuses is taken away again: a refusal leaves nothing.
    const bool makes = how == EOutputOpen::CreateNew || lstat(path.c_str(), &before) != 0;
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) {
        const int reason = errno;
        if (reason == ELOOP) return CError(kLinkRefused);
        if (reason == ENXIO) return CError(NotRegular(S_IFIFO));
        if (reason == EISDIR) return CError(NotRegular(S_IFDIR));
        return CError(ErrnoText(reason));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const CError error(ErrnoText(errno));
        close(fd);
        return error;
    }
    std::string refusal = Refusal(info, guarded);
    struct statfs where {};
    if (refusal.empty() && S_ISREG(info.st_mode) && fstatfs(fd, &where) == 0)
        refusal = KernelFileSystemRefusal(where);
    if (!refusal.empty()) {
        if (makes) (void)unlink(path.c_str());
        close(fd);
        return CError(std::move(refusal));
    }
    // Emptied only now that it is known to be a file the program may write.
    if (S_ISREG(info.st_mode) && how == EOutputOpen::Replace && ftruncate(fd, 0) != 0) {
        const CError error(ErrnoText(errno));
        close(fd);
        return error;
    }
    ClearNonBlocking(fd);
    std::FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        const CError error(ErrnoText(errno));
        close(fd);
        return error;
    }
    return file;
}

COpenedInput OpenInputFile(const std::string& path, const CInputRules& rules) {
    const auto refused = [](std::string why) {
        return COpenedInput{EInputOpen::Refused, nullptr, CError(std::move(why))};
    };
    const auto unreadable = [](int reason) {
        return COpenedInput{EInputOpen::Unreadable, nullptr, CError(ErrnoText(reason))};
    };
    // Looked at before it is opened: opening a device node may have effects of its own.
    struct stat info {};
    const int looked = rules.followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (looked != 0) {
        if (errno == ENOENT) return {EInputOpen::Missing, nullptr, {}};
        return unreadable(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return refused("it is a symbolic link: Mendrix does not follow links here");
    }
    const int fd =
        open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (rules.followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int reason = errno;
        if (reason == ENOENT) return {EInputOpen::Missing, nullptr, {}};
        return reason == ELOOP ? refused(ErrnoText(reason)) : unreadable(reason);
    }
    // Checked again on what was opened: the path may have changed in between.
    if (fstat(fd, &info) != 0) {
        const int reason = errno;
        close(fd);
        return unreadable(reason);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return refused(NotRegular(info.st_mode));
    }
    if (static_cast<std::uint64_t>(info.st_size) > rules.maxBytes) {
        close(fd);
        return refused("it holds " + std::to_string(info.st_size) + " bytes, more than the " +
                       std::to_string(rules.maxBytes) + " such a file can have");
    }
    ClearNonBlocking(fd);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int reason = errno;
        close(fd);
        return unreadable(reason);
    }
    return {EInputOpen::Opened, file, {}};
}
