#pragma once
// The byte sinks behind the line writers (base/LineWriter.h): standard output, standard error and
// an open file, each written with the system's own write, past stdio's buffer and its lock. A
// writer's thread that waits in the system for a stalled reader then holds no lock that exit or
// another thread could need, and nothing is left in a stdio buffer for exit to flush.

#include <cstdio>
#include <memory>

#include "base/ByteSink.h"

enum class EStandardStream { Output, Error };

[[nodiscard]] std::unique_ptr<IByteSink> StandardStreamSink(EStandardStream stream);

// True when standard output and error lead to one place: one terminal or console, one pipe, one
// file (`2>&1`, or both left on the terminal). Their lines then have to leave through one writer
// in the order they were made; two writers, each with its thread, would mix them.
[[nodiscard]] bool StandardStreamsShareOneDestination();

// Writes to the descriptor of `file`, which must have nothing buffered; closes the stream with the
// sink when `owned`.
[[nodiscard]] std::unique_ptr<IByteSink> FileSink(std::FILE* file, bool owned);
