// The device and inode numbers: one pair per file for as long as it exists, whatever names it.

#include "system/FileIdentity.h"

#include <sys/stat.h>

#include <cstdio>

std::string FileIdentity(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, "dev %llx ino %llx",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    return text;
}
