/* A library planted beside the program under the name of a system library (hid.dll, ...). When
   anything loads it, it leaves a file "<its path>.loaded" beside itself: the test looks for that.
   It needs nothing but kernel32, so it loads wherever it is put. */

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 16];
        const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            lstrcpyA(path + n, ".loaded");
            const HANDLE note = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, NULL);
            if (note != INVALID_HANDLE_VALUE) CloseHandle(note);
        }
    }
    return TRUE;
}
