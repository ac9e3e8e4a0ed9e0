#pragma once
// CWindowProgram: the built program started with its window, as a person would start it, for
// tests that drive the window from outside through its controls. The process is ended at the
// latest when the object goes.

#include <windows.h>

#include <string>
#include <vector>

class CWindowProgram {
public:
    CWindowProgram() = default;
    CWindowProgram(const CWindowProgram&) = delete;
    CWindowProgram& operator=(const CWindowProgram&) = delete;
    ~CWindowProgram();

    // Starts `program` with `args`; false when it could not be started.
    [[nodiscard]] bool Start(const std::string& program, const std::vector<std::string>& args);
    DWORD ProcessId() const { return m_processId; }
    // Waits up to `timeoutMs` for the end; the exit status, or -1 when it is still running.
    int WaitForExit(DWORD timeoutMs);

private:
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
};
