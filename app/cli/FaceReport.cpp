#include "app/cli/FaceReport.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/AppInfo.h"
#include "app/StatusTexts.h"
#include "app/cli/JsonLines.h"

void ReportMessage(bool json, const std::string& text, const std::string& detail) {
    if (json) {
        WriteJsonLine(stdout, {{"type", "message"}, {"text", text}, {"advice", detail}});
    } else {
        std::fprintf(stderr, "%s: %s\n", kAppName, text.c_str());
        if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
    }
}

int ReportEarlyEnding(bool json, int exitStatus, const char* outcome, const std::string& text,
                      const std::string& detail) {
    ReportMessage(json, text, detail);
    if (json) WriteJsonResult(stdout, outcome, exitStatus, text);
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

int FinishOutputs(const CFaceRequest& request, int status) {
    if (!request.finishOutputs) return status;
    const COutputsReport outputs = request.finishOutputs();
    for (const std::string& problem : outputs.problems) ReportMessage(request.json, problem, "");
    return outputs.stateLost && status == kExitSuccess ? kExitUsage : status;
}
