#pragma once
// One Intel HEX line per element, its CR LF turned into one LF. The program creates and owns
// the list; Tolvane appends elements to it. Both sides are built from this one definition and
// share the process's one heap.

#include <string>
#include <vector>

using HexLineList = std::vector<std::string>;
