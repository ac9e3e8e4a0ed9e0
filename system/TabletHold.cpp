// The part of the hold that is the same on every system: taking it again, releasing the one held
// before, an empty key, and the hash that turns a key into the name of a system object.

#include "system/TabletHold.h"

CTabletHold::~CTabletHold() {
    Release();
}

bool CTabletHold::Take(const std::string& key, std::string& holder) {
    holder.clear();
    m_failure = {};
    m_warning.clear();
    if (key == m_key && m_handle >= 0) return true;
    Release();
    if (key.empty()) return true;
    return Acquire(key, holder);
}

// 64-bit FNV-1a: any key fits a name of fixed length, and names of other programs' objects are
// never met.
std::uint64_t CTabletHold::KeyHash(const std::string& key, bool ignoreCase) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : key) {
        if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}
