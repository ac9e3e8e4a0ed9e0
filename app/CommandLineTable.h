#pragma once
// The one description of the command line: its options and its exit statuses. The --help text,
// the manual page and README's table are all made from these two tables.

#include <cstddef>
#include <span>

struct OptionDoc {
    const char* names;     // "-h, --help"
    const char* argument;  // "FILE", "[=OPTIONS]" or "" for none
    const char* text;      // one or more sentences, no line breaks
};

struct ExitStatusDoc {
    int status;
    const char* text;
};

std::span<const OptionDoc> OptionDocs();
std::span<const ExitStatusDoc> ExitStatusDocs();
