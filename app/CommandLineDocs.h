#pragma once
// The command line told four ways from the one table (CommandLineTable.h): the --help text,
// the manual page Mendrix.1, the tables of README.md and the bash completion.

#include <string>

// The --help text: usage, options, exit statuses and the virtual tablet's options.
std::string UsageText();
// The manual page in roff (man macros).
std::string ManPage();
// README's two Markdown tables, options and exit statuses.
std::string MarkdownTables();
// The bash completion of the commands Mendrix and mendrix: every option of the table, and file
// names after the options that take a FILE.
std::string BashCompletion();
