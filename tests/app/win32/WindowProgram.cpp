/*
 * Starts the program, keeps its process handle for waiting and exit status, and ends it on
 * destruction if it still runs. Start is meant to be called once per object, as it overwrites the
 * handle.
 */
#include "WindowProgram.h"

CWindowProgram::~CWindowProgram() {
    if (m_process == nullptr) return;
    if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(m_process, 255);
        // TerminateProcess only begins the ending, so this waits for it to finish.
        WaitForSingleObject(m_process, 10000);
    }
    CloseHandle(m_process);
}

bool CWindowProgram::Start(const std::string& program, const std::vector<std::string>& args) {
    // The arguments of these tests hold no blank or quote: plain joining is enough.
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& arg : args) commandLine += " " + arg;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_processId = process.dwProcessId;
    return true;
}

int CWindowProgram::WaitForExit(DWORD timeoutMs) {
    // Also -1 when nothing was started; after a time-out the call can be repeated.
    if (m_process == nullptr || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<int>(code);
}
