#pragma once
// Results as data: one JSON object per line on standard output (--json), written with
// nlohmann::json so that every text is quoted correctly, whatever it holds.

#include <cstdio>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/ExitStatus.h"
#include "base/LineOutput.h"

// Hands `object` and a line end to `out` as one text: a script reading the pipe sees each event
// when it happens. Bytes that are not UTF-8 (a file name, say) are replaced, never a failure.
// `kind`: ELineKind::Final for what must not make room for newer lines (results, reports).
void WriteJsonLine(ILineOutput& out, const nlohmann::ordered_json& object,
                   ELineKind kind = ELineKind::Line);

// The result line that ends every run: {"type":"result","outcome":...,"exit":...,"text":...};
// never dropped for a stalled reader. `interrupted`: the user stopped the run, said by
// "interrupted":true after "text" (the field is left out otherwise).
void WriteJsonResult(ILineOutput& out, const char* outcome, int exitStatus, const std::string& text,
                     bool interrupted = false);

// `object` with "port": `port` after its "type" (one of several tablets updated at once).
nlohmann::ordered_json WithPort(const nlohmann::ordered_json& object, const std::string& port);
// One tablet's result among several: the result line with "port" after "type".
void WriteJsonTabletResult(ILineOutput& out, const std::string& port, const char* outcome,
                           int exitStatus, const std::string& text);

// A short name of each ending for scripts: "success", "verification-failed", ...
const char* OutcomeName(UpdateOutcome outcome);
