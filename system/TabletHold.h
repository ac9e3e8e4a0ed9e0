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
//
// Where the system's hold is a lock file (Linux), a hold that cannot be made whole fails closed:
// the tablet is not held and Failure() names the file and why, for nothing may be sent to a
// tablet that another program might be updating unseen.

#include <cstdint>
#include <string>
#include <utility>

// Why the last Take could take no hold although no other program was found holding the key:
// the lock file that stands for the hold could not be made or used.
struct CHoldFailure {
    std::string lockFile;  // its path; empty when the hold did not fail so
    // What is wrong with it, to follow its path: "cannot be made: Read-only file system", "is a
    // directory, not a lock file of Mendrix's".
    std::string what;
    // Something that is no lock file of this program's stands at its name (a directory, a link,
    // a file this user may not open): it is to be removed once no update runs.
    bool foreign = false;
};

class CTabletHold {
public:
    CTabletHold() = default;
    // Keeps its lock files in `lockFolder` instead of the system's folder (tests).
    explicit CTabletHold(std::string lockFolder) : m_lockFolder(std::move(lockFolder)) {}
    ~CTabletHold();
    CTabletHold(const CTabletHold&) = delete;
    CTabletHold& operator=(const CTabletHold&) = delete;

    // Takes the hold of `key`, releasing any other held before. True when this program holds
    // it now (also when it held it already). False when another program holds it; `holder`
    // then says which ("Mendrix, process 1234") when the system can tell, and is empty when
    // not. An empty key names nothing shared: there is nothing to hold, and the result is true.
    // False also when the hold could not be made (Failure() says why).
    [[nodiscard]] bool Take(const std::string& key, std::string& holder);
    void Release();
    // Why the last Take failed without another holder; empty lockFile otherwise.
    const CHoldFailure& Failure() const { return m_failure; }
    // What the last Take, which succeeded, could not see: "" when nothing. Set when the lock
    // file's folder is missing: the hold then reaches only the programs that share this one's
    // network namespace.
    const std::string& Warning() const { return m_warning; }
    // The key held now; empty when none.
    const std::string& Key() const { return m_key; }
    // The file whose lock stands for the hold of `key` on this system; empty where the hold
    // needs no file.
    [[nodiscard]] static std::string LockFileOf(const std::string& key);

private:
    // LockFileOf, in this hold's lock folder.
    [[nodiscard]] std::string LockFile(const std::string& key) const;
    // Takes the system's object for `key` (not empty, none held now); the platform's own part.
    [[nodiscard]] bool Acquire(const std::string& key, std::string& holder);
    // The hash of `key` that names the system's objects; letter case counts unless `ignoreCase`.
    static std::uint64_t KeyHash(const std::string& key, bool ignoreCase);

    std::string m_lockFolder;  // "" for the system's
    std::string m_key;
    long long m_handle = -1;  // the platform's object that stands for the hold
    CHoldFailure m_failure;
    std::string m_warning;
};
