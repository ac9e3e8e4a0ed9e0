#pragma once
// Makes standard input, output and error safe for a long update, first thing in main:
// - a stream that was closed when the program started is opened on the null device, so that no
//   file or device node the program opens later takes its number and receives status lines;
// - a reader that goes away (`Mendrix --cli | head -1`) never ends the program: output that
//   cannot be written is dropped and the update finishes as it would have (SIGPIPE ignored).
// Windows has neither hazard: a closed standard handle stays invalid and writes to a closed pipe
// fail with an error.

void GuardStandardStreams();
