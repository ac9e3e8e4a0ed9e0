/*
 * Decides whether a path may be written or read, and opens it when it may. Refusals are sentences
 * for the user, and an empty string means no objection. OutputRefusal looks at what the path names
 * now; OutputOpenRefusal adds a trial open, or a trial file in the folder when the output does not
 * exist yet, and OpenOutputFile repeats the first check before it touches anything. OpenInputFile
 * checks type and size before opening, and tells a missing file from a refused and an unreadable
 * one.
 */
#include "system/FileGuard.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinkRefused = "it is a symbolic link: Mendrix does not write through links";

// The null device: "NUL" under any case, with or without a folder in front.
bool IsNullDevice(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    // Setting bit 0x20 lowers an ASCII letter: 'N' (0x4E) becomes 'n' (0x6E). "out/NuL" matches,
    // while "nul.txt" fails on its length.
    return name.size() == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' &&
           (name[2] | 0x20) == 'l';
}

std::string Kind(const fs::file_status& status) {
    switch (status.type()) {
        case fs::file_type::directory:
            return "it is a directory, not a regular file";
        case fs::file_type::fifo:
            return "it is a FIFO, not a regular file";
        case fs::file_type::symlink:
            return kLinkRefused;
        default:
            return "it is a device or special file, not a regular file";
    }
}

std::string GuardedRefusal(const std::string& path, const std::vector<CGuardedFile>& guarded) {
    for (const CGuardedFile& file : guarded) {
        std::error_code error;
        // equivalent compares the files themselves, so another spelling of the path or a hard link
        // is caught too. A guarded file that cannot be compared, such as a missing one, is passed
        // over.
        if (!file.path.empty() && fs::equivalent(path, file.path, error) && !error) {
            return "it is " + file.role + " (" + file.path + "): Mendrix will not write over it";
        }
    }
    return {};
}

}  // namespace

std::string OutputRefusal(const std::string& path, const std::vector<CGuardedFile>& guarded) {
    if (IsNullDevice(path)) return {};
    std::error_code error;
    // symlink_status looks at the link itself; status would report its target, and the link would
    // pass as a regular file.
    const fs::file_status status = fs::symlink_status(path, error);
    // A status that cannot be read is no refusal here: the open that follows reports the reason.
    if (error || status.type() == fs::file_type::not_found) return {};
    if (status.type() != fs::file_type::regular) return Kind(status);
    return GuardedRefusal(path, guarded);
}

std::string OutputRoomRefusal(const std::string& path, std::uint64_t bytes) {
    const fs::path file(path);
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = file.filename().string();
    // NTFS and FAT take names of up to 255 characters.
    if (name.size() > 255) {
        return "its name is " + std::to_string(name.size()) +
               " characters long, more than the 255 its folder allows";
    }
    const std::string probe =
        (folder / (".mendrix-room-" + std::to_string(GetCurrentProcessId()))).string();
    // The process id keeps the probes of two running programs apart, and _O_EXCL makes a name
    // already in use fail instead of resizing that file.
    const int fd = _open(probe.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return "cannot make a file in '" + folder.string() + "': " + std::strerror(errno);
    // Sets the size as the write would: a full disk says so now. _O_TEMPORARY removes it.
    const int sized = _chsize_s(fd, static_cast<__int64>(bytes));
    _close(fd);
    if (sized != 0) {
        return "no room for its " + std::to_string(bytes) + " bytes in '" + folder.string() +
               "': " + std::strerror(sized);
    }
    return {};
}

std::string OutputOpenRefusal(const std::string& path, const std::vector<CGuardedFile>& guarded) {
    std::string refusal = OutputRefusal(path, guarded);
    // The null device leaves here with an empty refusal, before any probe or trial open.
    if (!refusal.empty() || IsNullDevice(path)) return refusal;
    std::error_code error;
    // Nothing to open yet, so a probe of 0 bytes tests the name's length and whether the folder
    // takes new files.
    if (!fs::exists(path, error)) return OutputRoomRefusal(path, 0);
    // Opened for update and closed again: neither created nor emptied.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return std::strerror(errno);
    std::fclose(file);
    return {};
}

CResult<std::FILE*> OpenOutputFile(const std::string& path, EOutputOpen how,
                                   const std::vector<CGuardedFile>& guarded) {
    std::string refusal = OutputRefusal(path, guarded);
    if (!refusal.empty()) return CError(std::move(refusal));
    // Replace empties the existing file in place. The other way removes the name and makes a new
    // file, so a hard link to the old one keeps its content.
    if (how == EOutputOpen::Replace) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return CError(std::strerror(errno));
        return file;
    }
    std::error_code ignored;
    // A failed removal needs no handling: the name is still there, and _O_EXCL makes the open
    // below fail.
    fs::remove(path, ignored);
    const int fd =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return CError(std::strerror(errno));
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        // The message is taken before _close, which may change errno. Until _fdopen succeeds the
        // descriptor is still ours to close; afterwards closing the stream closes it.
        const CError error(std::strerror(errno));
        _close(fd);
        return error;
    }
    return file;
}

COpenedInput OpenInputFile(const std::string& path, const CInputRules& rules) {
    const auto refused = [](std::string why) {
        return COpenedInput{EInputOpen::Refused, nullptr, CError(std::move(why))};
    };
    const auto unreadable = [](std::string why) {
        return COpenedInput{EInputOpen::Unreadable, nullptr, CError(std::move(why))};
    };
    std::error_code failed;
    const fs::file_status status =
        rules.followLink ? fs::status(path, failed) : fs::symlink_status(path, failed);
    // Tested before the error code, which may be set for a missing file as well.
    if (status.type() == fs::file_type::not_found) return {EInputOpen::Missing, nullptr, {}};
    if (failed) return unreadable(failed.message());
    if (status.type() != fs::file_type::regular) {
        return refused(status.type() == fs::file_type::symlink
                           ? "it is a symbolic link: Mendrix does not follow links here"
                           : Kind(status));
    }
    const std::uintmax_t size = fs::file_size(path, failed);
    // On failure file_size returns the largest uintmax_t, which would look like a file over the
    // limit, so the error is tested first. A file of exactly maxBytes passes.
    if (!failed && size > rules.maxBytes) {
        return refused("it holds " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(rules.maxBytes) + " such a file can have");
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return unreadable(std::strerror(errno));
    return {EInputOpen::Opened, file, {}};
}
