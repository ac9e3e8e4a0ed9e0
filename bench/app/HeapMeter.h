#pragma once
// The heap this program holds, counted by its own operator new and delete (HeapMeter.cpp, linked
// only into the benchmark that needs it): the bytes live now and the most live since the last
// reset. Every allocation of every thread counts.

#include <cstddef>

namespace heapmeter {

std::size_t LiveBytes();
// The most bytes live at once since the last ResetPeak (or the start).
std::size_t PeakBytes();
// Starts a new peak from what is live now.
void ResetPeak();

}  // namespace heapmeter
