#pragma once
// The command line told three ways from the one table (CommandLineTable.h): the --help text,
// the manual page Mendrix.1 and the tables of README.md.

#include <string>

// The --help text: usage, options, exit statuses and the virtual tablet's options.
std::string UsageText();
// The manual page in roff (man macros).
std::string ManPage();
// README's two Markdown tables, options and exit statuses.
std::string MarkdownTables();
