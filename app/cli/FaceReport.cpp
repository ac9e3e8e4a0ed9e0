/*
 * Turns endings and late problems into output, with the json flag choosing the stream: JSON lines
 * go to standard output, text to standard error. ReportMessage does the writing for the others.
 * ReportEarlyEnding adds the result line in JSON mode and hands the exit status back, so a caller
 * can return its value directly. The two configuration reports only choose the words and pass them
 * on, while FinishOutputs runs after the updates.
 */
#include "app/cli/FaceReport.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/AppInfo.h"
#include "app/StatusTexts.h"
#include "app/cli/JsonLines.h"
#include "system/StandardOutputs.h"

void ReportMessage(bool json, const std::string& text, const std::string& detail,
                   const std::string* port) {
    // An ending or a report of what was lost: never dropped for newer lines.
    if (json) {
        const nlohmann::ordered_json message = {
            {"type", "message"}, {"text", text}, {"advice", detail}};
        WriteJsonLine(StandardOutputLines(), port ? WithPort(message, *port) : message,
                      ELineKind::Final);
    } else {
        // A null port and an empty one look the same in text, with no prefix. In JSON only null
        // leaves the field out.
        const std::string prefix = port && !port->empty() ? "[" + *port + "] " : "";
        std::string lines = prefix + kAppName + ": " + text + "\n";
        if (!detail.empty()) lines += prefix + detail + "\n";
        StandardErrorLines().Write(std::move(lines), ELineKind::Final);
    }
}

int ReportEarlyEnding(bool json, int exitStatus, const char* outcome, const std::string& text,
                      const std::string& detail) {
    ReportMessage(json, text, detail);
    // Text mode has no such line: there the outcome's name is not printed, and the exit status
    // alone tells a script what happened.
    if (json) WriteJsonResult(StandardOutputLines(), outcome, exitStatus, text);
    return exitStatus;
}

int ReportConfigMissing(const CFaceRequest& request) {
    return ReportEarlyEnding(request.json, kExitConfigMissing, "config-missing",
                             kTextConfigMissingBox,
                             "Mendrix looked for it at " + request.configPath + ".");
}

int ReportConfigUnusable(const CFaceRequest& request, const CProductConfigRead& read) {
    if (read.status == ConfigStatus::Missing) return ReportConfigMissing(request);
    return ReportEarlyEnding(request.json, kExitConfigMissing, "config-missing",
                             ConfigUnusableText(request.configPath, read),
                             "Put a configRepairer.ini file there, or install Mendrix again.");
}

int FinishOutputs(const CFaceRequest& request, int status, bool byPort) {
    // The callback is optional; without one there is nothing to close or report.
    if (!request.finishOutputs) return status;
    const COutputsReport outputs = request.finishOutputs();
    for (const COutputProblem& problem : outputs.problems)
        ReportMessage(request.json, problem.text, "", byPort ? &problem.port : nullptr);
    // The tablet's outcome keeps its status; a state file not saved is reported beside it.
    return status;
}
