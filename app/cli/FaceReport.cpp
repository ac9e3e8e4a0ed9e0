#include "app/cli/FaceReport.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/AppInfo.h"
#include "app/StatusTexts.h"
#include "app/cli/JsonLines.h"

int ReportEarlyEnding(bool json, int exitStatus, const char* outcome, const std::string& text,
                      const std::string& detail) {
    if (json) {
        WriteJsonLine(stdout, {{"type", "message"}, {"text", text}, {"advice", detail}});
        WriteJsonResult(stdout, outcome, exitStatus, text);
    } else {
        std::fprintf(stderr, "%s: %s\n", kAppName, text.c_str());
        if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
    }
    return exitStatus;
}

int ReportConfigMissing(const CFaceRequest& request) {
    return ReportEarlyEnding(request.json, kExitConfigMissing, "config-missing",
                             kTextConfigMissingBox,
                             "Mendrix looked for it at " + request.configPath + ".");
}
