#pragma once
// The program's identity: name, version, build date, and the texts of the help window.

#include <string>

constexpr const char* kAppName = "Mendrix";
constexpr const char* kAppVersion = "1.3.2.0";
constexpr const char* kVersionPrefix = "Ver:1.3.2.0(Build:";

// The two tablet models of the help window's heading.
constexpr const char* kHelpHeading = "Instructions(MX-610/MX-620)";
// Six lines, each ending with CR LF; the second and third numbered lines begin with a blank.
constexpr const char* kHelpText =
    "1.Plug device into your Windows computer and make sure you can use stylus to control "
    "cursor. \r\n"
    "\r\n"
    " 2.Click \"OneKeyUpdate\" button\r\n"
    "\r\n"
    " 3.When get \"Burn Success\", close window to exit.\r\n"
    "\r\n";

// The build date in the form "Jul 12 2019": the compiler's date with its padding blank of
// one-digit days removed ("Dec  5 2026" becomes "Dec 5 2026").
std::string BuildDate();
std::string NormaliseCompilerDate(const char* date);
// "Ver:1.3.2.0(Build:" + the build date + ")".
std::string VersionText();
