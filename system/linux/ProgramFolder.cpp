/*
 * Finds the paths of the running executable and of loaded modules; an empty string means unknown.
 */
#include "system/ProgramFolder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

std::string ProgramFolder() {
    const std::string path = ProgramPath();
    // The slash stays: "/opt/app/tool" gives "/opt/app/".
    return path.empty() ? std::string() : path.substr(0, path.rfind('/') + 1);
}

std::string ProgramPath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts silently, so a completely filled buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

std::string ModulePath(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}
