/*
 * Asks the system for the path of the running program, or of the module that contains an address;
 * any failure gives an empty string.
 */
#include "system/ProgramFolder.h"

#include <windows.h>

std::string ProgramFolder() {
    // The path may be longer than MAX_PATH; grow the buffer until it fits.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A path cut short returns the buffer size itself, so only a smaller n is whole; 260
        // doubles up to 33280 before giving up.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of("\\/");
    // The separator stays: "C:\a\b.exe" gives "C:\a\".
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string ProgramPath() {
    std::string path(32768, '\0');
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return path;
}

std::string ModulePath(const void* address) {
    HMODULE module = nullptr;
    // No reference is taken, so none is released; the module must stay loaded meanwhile.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module)) {
        return {};
    }
    std::string path(32768, '\0');
    const DWORD n = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return path;
}
