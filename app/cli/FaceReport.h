#pragma once
// How a headless face reports an ending that comes before any tablet work (no configuration,
// an unreadable or damaged image file): as text on standard error, or with --json as a message
// and the result line on standard output.

#include <string>

#include "app/ExitStatus.h"
#include "app/ProgramFaces.h"

// Reports the ending and returns `exitStatus`.
int ReportEarlyEnding(bool json, int exitStatus, const char* outcome, const std::string& text,
                      const std::string& detail);

// No configRepairer.ini where the request says: says where it was looked for; the exit status.
int ReportConfigMissing(const CFaceRequest& request);
