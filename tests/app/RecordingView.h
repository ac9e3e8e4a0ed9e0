#pragma once
// An IView that writes down every call, in order, as short texts ("status:find device...",
// "button:0", "timer:2/300", "place:1000 0,0 594x30", ...), so a test can compare the whole
// sequence the workflow produced.

#include <set>
#include <string>
#include <vector>

#include "app/View.h"

class RecordingView final : public IView {
public:
    bool m_controlsExist = true;
    std::vector<std::string> m_calls;

    void SetStatusText(const std::string& text) override { Add("status:" + text); }
    void EnableUpdateButton(bool enabled) override { Add(enabled ? "button:1" : "button:0"); }
    void ShowWarning(const std::string& text, const std::string& detail) override {
        Add("warning:" + text);
        m_lastDetail = detail;
    }
    void StartTimer(std::uint32_t id, std::uint32_t periodMs) override {
        Add("timer:" + std::to_string(id) + "/" + std::to_string(periodMs));
        m_running.insert(id);
    }
    void StopTimer(std::uint32_t id) override {
        Add("stop:" + std::to_string(id));
        m_running.erase(id);
    }
    bool TimerRuns(std::uint32_t id) const { return m_running.count(id) != 0; }
    void SetProgressColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) override {
        Add("colour:" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
    }
    void SetProgressRange(std::int32_t low, std::int32_t high) override {
        Add("range:" + std::to_string(low) + "-" + std::to_string(high));
    }
    void SetProgressPosition(std::int32_t position) override {
        Add("position:" + std::to_string(position));
    }
    bool ControlsExist() const override { return m_controlsExist; }
    void PlaceControl(int id, int x, int y, int w, int h) override {
        Add("place:" + std::to_string(id) + " " + std::to_string(x) + "," + std::to_string(y) +
            " " + std::to_string(w) + "x" + std::to_string(h));
    }

    // The last status text shown, "" when none.
    std::string Status() const {
        for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
            if (it->rfind("status:", 0) == 0) return it->substr(7);
        }
        return {};
    }
    // The calls of one kind ("status", "button", ...) in order, without their prefix.
    std::vector<std::string> Of(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& call : m_calls) {
            if (call.rfind(kind + ":", 0) == 0) out.push_back(call.substr(kind.size() + 1));
        }
        return out;
    }
    const std::string& LastDetail() const { return m_lastDetail; }

private:
    void Add(std::string call) { m_calls.push_back(std::move(call)); }
    std::string m_lastDetail;
    std::set<std::uint32_t> m_running;
};
