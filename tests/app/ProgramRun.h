#pragma once
// CProgramRun: the built program as a child process with its output captured, one
// implementation per platform (linux/, windows/) with the same members: Start, Wait, Interrupt
// (Ctrl-C as the platform delivers it), Out, Err.

#if defined(_WIN32)
#include "tests/app/windows/ProgramRun.h"
#else
#include "tests/app/linux/ProgramRun.h"
#endif
