#pragma once
// Holds threads back until a given number of them has arrived, then lets them all go: the
// threads of a test start their work side by side.
//
// A mutex and a condition variable, not std::latch: on targets without a futex (mingw-w64),
// libstdc++ builds the C++20 atomic waits on a proxy wait that can miss a wake-up, and a waiter
// then sleeps for ever after the count reached zero.

#include <cstddef>
#include <condition_variable>
#include <mutex>

class CStartGate {
public:
    explicit CStartGate(std::size_t count) : m_waiting(count) {}
    CStartGate(const CStartGate&) = delete;
    CStartGate& operator=(const CStartGate&) = delete;

    // Counts this thread in without waiting (a thread that gives up must not hold the others).
    void Arrive() {
        std::lock_guard lock(m_mutex);
        if (m_waiting > 0 && --m_waiting == 0) m_open.notify_all();
    }
    // Counts this thread in and waits until every thread has.
    void ArriveAndWait() {
        std::unique_lock lock(m_mutex);
        if (m_waiting > 0 && --m_waiting == 0) m_open.notify_all();
        m_open.wait(lock, [this] { return m_waiting == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_open;
    std::size_t m_waiting;
};
