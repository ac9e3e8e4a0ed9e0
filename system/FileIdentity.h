#pragma once
// What names a file itself rather than one path to it: two paths give the same identity exactly
// when they lead to one file, whether through a hard link, a symbolic link, a linked or
// bind-mounted folder, or another spelling (on Linux the device and inode numbers; on Windows the
// volume's serial number and the file's index). Used where a file names a shared thing, as the
// virtual tablet's state file names its tablet for the hold.

#include <string>

// The identity of the file (or folder) at `path`, following links; "" when there is none to
// reach (missing, no rights to its folder).
[[nodiscard]] std::string FileIdentity(const std::string& path);
