#include "system/LibrarySearch.h"

#include <windows.h>

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD flags);

}  // namespace

bool RestrictLibrarySearch() {
    // The current folder leaves the search of LoadLibrary at once, on every system.
    (void)SetDllDirectoryA("");
    // Taken at run time: systems before Windows 8 have it only with their security update.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    return setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}
