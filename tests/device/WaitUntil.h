#pragma once
// Waits until a condition holds, with a generous bound so that a broken build fails instead of
// hanging. Not a timing check: a healthy run returns as soon as the condition holds.

#include <chrono>
#include <thread>

template <typename Condition>
[[nodiscard]] bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}
