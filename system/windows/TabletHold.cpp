// The Windows hold: not made yet, so every Take succeeds and nothing keeps a second program
// away. A named kernel object per key will stand for the hold here.

#include "system/TabletHold.h"

CTabletHold::~CTabletHold() {
    Release();
}

bool CTabletHold::Take(const std::string& key, std::string& holder) {
    holder.clear();
    m_key = key;
    return true;
}

void CTabletHold::Release() {
    m_handle = -1;
    m_key.clear();
}
