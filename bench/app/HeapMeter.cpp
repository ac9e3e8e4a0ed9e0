/*
 * Replaces the global operator new and delete so that blocks are counted as they come and go. The
 * forms of new go through Allocate and those of delete through Release, which share two atomic
 * figures: the live bytes and their peak. Sizes are what malloc_usable_size reports, so padding
 * counts too.
 */
#include "bench/app/HeapMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void Count(void* block) {
    const std::size_t live =
        g_live.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this figure is stored or another
    // thread has stored one as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

void* Allocate(std::size_t size) {
    // malloc(0) may return null, which would pass for exhausted memory here.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    Count(block);
    return block;
}

void Release(void* block) noexcept {
    if (block == nullptr) return;
    // The size has to be read before free, while the block is still valid.
    g_live.fetch_sub(malloc_usable_size(block));
    std::free(block);
}

}  // namespace

namespace heapmeter {

std::size_t LiveBytes() {
    return g_live.load();
}

std::size_t PeakBytes() {
    return g_peak.load();
}

void ResetPeak() {
    g_peak.store(g_live.load());
}

}  // namespace heapmeter

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
