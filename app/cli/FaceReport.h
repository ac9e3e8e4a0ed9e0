#pragma once
// How a headless face reports an ending that comes before any tablet work (no configuration,
// an unreadable or damaged image file): as text on standard error, or with --json as a message
// and the result line on standard output.

#include <string>

#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"

// A message with its advice: on standard error, or with --json as a message line. With `port`
// (several tablets at once) the line carries it: "[1-2] " before each text line, a "port" in
// JSON ("" for what concerns the whole run).
void ReportMessage(bool json, const std::string& text, const std::string& detail,
                   const std::string* port = nullptr);

// Reports the ending and returns `exitStatus`.
int ReportEarlyEnding(bool json, int exitStatus, const char* outcome, const std::string& text,
                      const std::string& detail);

// No configRepairer.ini where the request says: says where it was looked for; the exit status.
int ReportConfigMissing(const CFaceRequest& request);
// A configuration that ends the program (ConfigEndsTheProgram): missing, or not a file it can
// use; says which and where; the exit status.
int ReportConfigUnusable(const CFaceRequest& request, const CProductConfigRead& read);

// Closes the program's own outputs once the updates are over (request.finishOutputs), reports
// what was lost (a state file that could not be saved among it), and returns `status`: the
// exit status stays the tablets' own.
// `byPort`: several tablets at once; each problem is reported with its port.
int FinishOutputs(const CFaceRequest& request, int status, bool byPort = false);
