#pragma once
// Where the program's libraries may come from. Its own library and the C++ runtime sit beside
// it; the system's libraries must come from the system alone, never from the folder the program
// was started from or run in (a download folder may hold a planted copy).

// Called first thing in main: libraries loaded from now on come from the system folder only
// (Windows: SetDefaultDllDirectories, and the current folder taken out of the search). False
// when the system cannot restrict the search. Nothing to do on Linux, whose loader takes the
// program's own library through its RUNPATH and system libraries from the system's folders.
bool RestrictLibrarySearch();
