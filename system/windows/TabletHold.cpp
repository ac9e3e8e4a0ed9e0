// The hold is a named mutex, derived from the key, in the Global\ namespace: a tablet is one
// for the whole machine, and a second program in another session (another user signed in at
// the same time, a program run as administrator) must find it held too; in Local\ it would
// not. Creating a mutex there needs no privilege. The name's existence is the hold: the program
// that creates it holds the tablet; one that finds it there already (ERROR_ALREADY_EXISTS, or
// ERROR_ACCESS_DENIED when it belongs to another user) closes its handle at once and leaves the
// tablet alone. The system drops the name with the last handle, so the hold ends with the
// program however it ends, and nothing is left on disk. Ownership of the mutex is never used:
// it would belong to one thread, and the same thread could take it twice.
//
// Beside it the holder leaves a small named shared memory record with its process id and
// program name, so that a second program can say who holds the tablet. Shared memory in
// Global\ needs a privilege ordinary users lack, so the record goes there when it can and to
// Local\ otherwise; a program that finds no record says nothing of the holder.
//
// Names on Windows are case-blind (paths, device locations), so the key is folded to lower case
// before it is hashed: two spellings of one state file name one tablet.

#include "system/TabletHold.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kRecordMark = 0x4d485244;  // "MHRD"

// The holder's record in shared memory. The process id is written last, so a reader that sees
// it sees the name whole.
struct CHolderRecord {
    std::uint32_t mark;
    volatile LONG processId;
    char program[56];
};

std::wstring ObjectName(const wchar_t* space, const wchar_t* kind, std::uint64_t hash) {
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"%lsMendrix-tablet-%ls-%016llx", space, kind,
                  static_cast<unsigned long long>(hash));
    return name;
}

// The file name of this program without its folder and extension: "Mendrix".
std::string ProgramName() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, length < MAX_PATH ? length : 0);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? std::string("a program") : name;
}

// Leaves this program's record beside the hold: the mapping handle, or null when none could be
// made (the hold stands without it).
HANDLE WriteHolderRecord(std::uint64_t hash) {
    for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
        const std::wstring name = ObjectName(space, L"holder", hash);
        const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(CHolderRecord), name.c_str());
        if (mapping == nullptr) continue;
        auto* record = static_cast<CHolderRecord*>(
            MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(CHolderRecord)));
        if (record == nullptr) {
            CloseHandle(mapping);
            continue;
        }
        const std::string program = ProgramName();
        InterlockedExchange(&record->processId, 0);
        std::memset(record->program, 0, sizeof record->program);
        std::memcpy(
            record->program, program.data(),
            program.size() < sizeof record->program ? program.size() : sizeof record->program - 1);
        record->mark = kRecordMark;
        InterlockedExchange(&record->processId, static_cast<LONG>(GetCurrentProcessId()));
        UnmapViewOfFile(record);
        return mapping;
    }
    return nullptr;
}

// "Mendrix, process 1234" from the holder's record; empty when there is none to read.
std::string ReadHolderRecord(std::uint64_t hash) {
    for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
        const std::wstring name = ObjectName(space, L"holder", hash);
        const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
        if (mapping == nullptr) continue;
        std::string holder;
        if (const auto* record = static_cast<const CHolderRecord*>(
                MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(CHolderRecord)))) {
            // A plain read: the view is read-only, so no interlocked call may touch it.
            const LONG processId = record->processId;
            MemoryBarrier();
            if (record->mark == kRecordMark && processId != 0) {
                char program[sizeof record->program + 1] = {};
                std::memcpy(program, record->program, sizeof record->program);
                holder = std::string(program[0] != '\0' ? program : "a program") + ", process " +
                         std::to_string(static_cast<unsigned long>(processId));
            }
            UnmapViewOfFile(record);
        }
        CloseHandle(mapping);
        if (!holder.empty()) return holder;
    }
    return {};
}

// The handles of one hold: the mutex and the holder's record. Kept in m_handle as a pointer.
struct CHoldHandles {
    HANDLE mutex = nullptr;
    HANDLE record = nullptr;
};

}  // namespace

bool CTabletHold::Acquire(const std::string& key, std::string& holder) {
    // Windows paths and locations ignore letter case, and so does the name.
    const std::uint64_t hash = KeyHash(key, true);
    const std::wstring name = ObjectName(L"Global\\", L"hold", hash);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        // A name of another user's object can be seen but not opened: held all the same.
        if (error == ERROR_ACCESS_DENIED) {
            holder = ReadHolderRecord(hash);
            return false;
        }
        return true;  // no named objects at all: the hold cannot be had, nor refused
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);  // this handle must not keep the other program's hold alive
        holder = ReadHolderRecord(hash);
        return false;
    }
    auto* handles = new CHoldHandles{mutex, WriteHolderRecord(hash)};
    m_handle = static_cast<long long>(reinterpret_cast<std::uintptr_t>(handles));
    m_key = key;
    return true;
}

void CTabletHold::Release() {
    if (m_handle >= 0) {
        auto* handles = reinterpret_cast<CHoldHandles*>(static_cast<std::uintptr_t>(m_handle));
        // The record first: a program that still finds the hold then finds no stale record.
        if (handles->record != nullptr) CloseHandle(handles->record);
        CloseHandle(handles->mutex);
        delete handles;
    }
    m_handle = -1;
    m_key.clear();
}

std::string CTabletHold::LockFileOf(const std::string&) {
    return {};  // named kernel objects, no file
}

std::string CTabletHold::LockFile(const std::string& key) const {
    return LockFileOf(key);
}
