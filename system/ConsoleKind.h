#pragma once
// What standard output is: a console that can redraw a line, or anything else (a pipe, a file),
// and how wide that console is.

enum class EConsoleKind {
    Lines,         // not a console: plain lines only
    Terminal,      // a terminal that understands "erase in line" (ESC [ K)
    PlainConsole,  // a console without escape sequences: a line is erased by writing blanks
};

// Looks at standard output once; on Windows also turns on escape sequences where the console
// offers them.
EConsoleKind StandardOutputKind();

// The console's width in columns now, asked anew at each call so that a resize is followed; 0 when
// standard output is not a console or does not say.
int StandardOutputColumns();
