/*
 * Builds the version text around the date this source was compiled, with each run of blanks cut to
 * one.
 */
#include "app/AppInfo.h"

std::string NormaliseCompilerDate(const char* date) {
    std::string out;
    for (const char* p = date; *p != '\0'; ++p) {
        if (*p == ' ' && !out.empty() && out.back() == ' ') continue;
        out += *p;
    }
    return out;
}

std::string BuildDate() {
    return NormaliseCompilerDate(__DATE__);
}

std::string VersionText() {
    return std::string(kVersionPrefix) + BuildDate() + ")";
}
