#pragma once
// Opening the files the program reads and writes so that nothing around it can turn an open into
// a hang or a write into damage:
// - outputs (the report trace, the virtual tablet's state file and its temporary file) are never
//   opened through a symbolic link in their last component, never block on a FIFO, are never a
//   device other than the null device (/dev/null, and /dev/full, whose writes fail), and are
//   never one of the files the program needs (its image, its configuration, itself, its
//   library), whichever path names them;
// - inputs (the --image file, configRepairer.ini, the state file) are regular files of a sane
//   size; a FIFO is never waited on.
// Every refusal comes back as text that gives the reason ("it is a FIFO, not a regular file"); the
// caller names the file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Error.h"

// A file the program must not write over, and what it is to the program ("the firmware image").
struct CGuardedFile {
    std::string path;
    std::string role;
};

enum class EOutputOpen : std::uint8_t {
    Replace,    // created, or emptied when it exists
    CreateNew,  // must not exist: a temporary file; a stale one of that name (not followed if
                // it is a link) is removed first
};

// "" when `path` may become an output of the program (missing, a regular file, or the null
// device, and none of `guarded`); otherwise why not. Checked before the tablet is touched;
// OpenOutputFile checks again on the opened file.
[[nodiscard]] std::string OutputRefusal(const std::string& path,
                                        const std::vector<CGuardedFile>& guarded);

// "" when a file of `bytes` bytes can be made at `path` (a file the program writes later, the
// state file's temporary file): its name fits the system's limits, and its folder takes a new
// file of that size (checked with a file of another name, made and removed at once). Otherwise
// why not ("the folder is on a read-only file system"). Catches at the start what would
// otherwise fail only when the file is written.
[[nodiscard]] std::string OutputRoomRefusal(const std::string& path, std::uint64_t bytes);

// "" when OpenOutputFile(path, Replace, guarded) would open it: found without creating, emptying
// or changing anything (a missing file: its folder takes one); otherwise why not.
[[nodiscard]] std::string OutputOpenRefusal(const std::string& path,
                                            const std::vector<CGuardedFile>& guarded);

// Opens `path` for writing as above: the stream, which the caller closes, or the reason it may
// not or cannot be opened.
[[nodiscard]] CResult<std::FILE*> OpenOutputFile(const std::string& path, EOutputOpen how,
                                                 const std::vector<CGuardedFile>& guarded);

enum class EInputOpen : std::uint8_t {
    Opened,      // `file` is open for reading
    Missing,     // no such file
    Refused,     // not a regular file, larger than the bound, or a link where none may be
    Unreadable,  // a file that cannot be opened (rights, ...)
};

struct CInputRules {
    std::uint64_t maxBytes = 0;  // larger files are refused
    bool followLink = true;      // false: a symbolic link in the last component is refused
};

struct [[nodiscard]] COpenedInput {
    EInputOpen outcome = EInputOpen::Missing;
    std::FILE* file = nullptr;  // Opened only; the caller closes it
    CError error;               // the reason, for Refused and Unreadable
};

// Opens `path` for reading without ever blocking on it, and without opening anything but a
// regular file.
[[nodiscard]] COpenedInput OpenInputFile(const std::string& path, const CInputRules& rules);
