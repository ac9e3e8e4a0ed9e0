// The volume's serial number and the file's index (GetFileInformationByHandle): one pair per file
// on its volume, whatever path, letter case or short name leads to it. The handle asks for no
// access at all and shares everything, so it disturbs no program that has the file open; backup
// semantics let it open a folder too.

#include "system/FileIdentity.h"

#include <windows.h>

#include <cstdio>

std::string FileIdentity(const std::string& path) {
    if (path.empty()) return {};
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return {};
    char text[64];
    std::snprintf(text, sizeof text, "volume %08lx index %08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    return text;
}
