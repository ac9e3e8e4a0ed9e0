#pragma once
// An IView that writes down every call, in order, as short texts ("status:find device...",
// "button:0", "progress:22/1000", ...), so a test can compare the whole sequence the workflow
// produced.

#include <string>
#include <vector>

#include "app/View.h"

class RecordingView final : public IView {
public:
    std::vector<std::string> m_calls;

    void SetStatusText(const std::string& text) override { Add("status:" + text); }
    void EnableUpdateButton(bool enabled) override { Add(enabled ? "button:1" : "button:0"); }
    void ShowWarning(const std::string& text, const std::string& advice) override {
        Add("warning:" + text);
        m_lastDetail = advice;
    }
    void ShowProgress(std::int32_t done, std::int32_t total) override {
        Add("progress:" + std::to_string(done) + "/" + std::to_string(total));
    }
    void ShowNote(const std::string& text) override { Add("note:" + text); }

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
};
