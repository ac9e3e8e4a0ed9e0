#include "imagelib/windows/ModuleHandle.h"

#include <atomic>

namespace {

// Written by the entry point (under the loader's lock), read by the exports on any thread.
std::atomic<HMODULE> g_hModule{nullptr};

}  // namespace

HMODULE ImageModule() {
    return g_hModule.load(std::memory_order_acquire);
}

// The handle the loader passes is this module's own, whatever the file is called; the library
// never refuses to load.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    g_hModule.store(instance, std::memory_order_release);
    return TRUE;
}
