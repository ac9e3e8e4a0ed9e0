#pragma once
// A fresh temporary folder for state files, removed with everything in it at the end, and the
// helpers the state tests share.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "device/virtual/TabletStateFile.h"
#include "tests/support/TempFolder.h"

class CStateFolder {
public:
    [[nodiscard]] bool Made() const { return m_folder.Made(); }
    std::string Path(const std::string& name) const { return m_folder.Path(name); }
    // The names of everything in the folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path(), ignored)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    CTempFolder m_folder{"mendrix-state-"};
};

// Flash where every byte differs from its neighbours in a way no shift or swap preserves.
inline std::vector<std::uint8_t> PatternFlash() {
    std::vector<std::uint8_t> flash(kTabletFlashSize);
    for (std::uint32_t k = 0; k < kTabletFlashSize; ++k) {
        flash[k] = static_cast<std::uint8_t>((k * 2654435761u) >> 24);
    }
    return flash;
}

inline CTabletState PatternState(EVirtualTabletMode mode, bool startable) {
    CTabletState state;
    state.mode = mode;
    state.startable = startable;
    state.flash = PatternFlash();
    return state;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

[[nodiscard]] inline bool WriteBytes(const std::string& path,
                                     const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}
