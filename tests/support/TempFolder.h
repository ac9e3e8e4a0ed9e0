#pragma once
// A fresh folder in the system's temporary folder, removed with everything in it at the end.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

class CTempFolder {
public:
    explicit CTempFolder(const std::string& prefix = "mendrix-test-") {
        static std::atomic<unsigned> s_counter{0};
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) return;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                base / (prefix + std::to_string(stamp) + "-" + std::to_string(++s_counter));
            if (std::filesystem::create_directory(candidate, error)) {
                m_path = candidate.generic_string();
                return;
            }
        }
    }
    ~CTempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    [[nodiscard]] bool Made() const { return !m_path.empty(); }
    // The folder, with '/' between its parts ("" when it could not be made).
    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
