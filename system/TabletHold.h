#pragma once
// CTabletHold: one program per tablet. Before anything is sent to a tablet, the update takes an
// exclusive hold of it under a key that names the tablet for every program on this machine
// (IHidPlatform::HoldKeyOf: its USB port, or the virtual tablet's state file), and keeps it
// through the switch request and the restart into the boot loader until the update is over. A
// second program that finds the key held leaves the tablet alone.
//
// The hold ends with Release, the destructor, or the process, however it ends: a crashed
// program never leaves a tablet held. Two holds of one key conflict also inside one process (two
// tablets of one --all run never share a key unseen). Window thread only.

#include <cstdint>
#include <string>

class CTabletHold {
public:
    CTabletHold() = default;
    ~CTabletHold();
    CTabletHold(const CTabletHold&) = delete;
    CTabletHold& operator=(const CTabletHold&) = delete;

    // Takes the hold of `key`, releasing any other held before. True when this program holds
    // it now (also when it held it already). False when another program holds it; `holder`
    // then says which ("Mendrix, process 1234") when the system can tell, and is empty when
    // not. An empty key names nothing shared: there is nothing to hold, and the result is true.
    [[nodiscard]] bool Take(const std::string& key, std::string& holder);
    void Release();
    // The key held now; empty when none.
    const std::string& Key() const { return m_key; }
    // The file whose lock stands for the hold of `key` on this system; empty where the hold
    // needs no file.
    [[nodiscard]] static std::string LockFileOf(const std::string& key);

private:
    // Takes the system's object for `key` (not empty, none held now); the platform's own part.
    [[nodiscard]] bool Acquire(const std::string& key, std::string& holder);
    // The hash of `key` that names the system's objects; letter case counts unless `ignoreCase`.
    static std::uint64_t KeyHash(const std::string& key, bool ignoreCase);

    std::string m_key;
    long long m_handle = -1;  // the platform's object that stands for the hold
};
