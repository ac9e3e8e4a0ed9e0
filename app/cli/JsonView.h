#pragma once
// CJsonView: the headless view for scripts (--json). Every status text, every change of the
// progress and every warning becomes one JSON object on its own line of `out`:
//   {"type":"status","text":"find device..."}
//   {"type":"progress","done":120,"total":16000,"percent":0}
//   {"type":"message","text":"...","advice":"..."}
// The result line follows from the face once the run has ended (JsonLines.h).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/cli/HeadlessView.h"
#include "base/LineOutput.h"

class CJsonView final : public CHeadlessView {
public:
    // `port` (one of several tablets updated at once): every object carries it after "type".
    explicit CJsonView(ILineOutput& out, std::string port = {});
    // The same, written to a stdio stream at once (tests, benchmarks).
    explicit CJsonView(std::FILE* out, std::string port = {});

    void SetStatusText(const std::string& text) override;
    void ShowWarning(const std::string& text, const std::string& detail) override;
    void ShowNote(const std::string& text) override;
    void SetProgressRange(std::int32_t low, std::int32_t high) override;
    void SetProgressPosition(std::int32_t position) override;

private:
    // Writes `object` with the port, if any, after its "type".
    void Write(const nlohmann::ordered_json& object) const;

    std::unique_ptr<ILineOutput> m_ownedOut;  // set for a stdio stream
    ILineOutput& m_out;
    std::string m_port;
    std::int32_t m_low = 0;
    std::int32_t m_high = 0;
    // The last progress written; the timer ticks every 300 ms, but only a change is news.
    std::int32_t m_shownPosition = -1;
    std::int32_t m_shownHigh = -1;
};
