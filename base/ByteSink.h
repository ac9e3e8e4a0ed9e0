#pragma once
// IByteSink: where a line writer's bytes end up (a descriptor, a file); system/OutputSink.h
// makes the platform's.

#include <cstddef>

class IByteSink {
public:
    virtual ~IByteSink() = default;
    // Writes all `length` bytes, waiting as long as the destination makes it wait; 0, or the
    // errno-style code of the failure (EPIPE when the reader has gone).
    [[nodiscard]] virtual int Write(const char* bytes, std::size_t length) = 0;
};
