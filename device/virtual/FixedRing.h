#pragma once
// A first-in first-out ring of fixed capacity: the virtual tablet's queues (input reports per
// handle, received commands, notices) never allocate once built. When full, new items are
// refused, as the kernel's per-reader report list does.

#include <array>
#include <cstddef>

template <typename T, std::size_t N>
class CFixedRing {
public:
    static constexpr std::size_t kCapacity = N;

    // False (item refused) when the ring is full.
    [[nodiscard]] bool Push(const T& item) {
        if (m_count == N) return false;
        m_items[(m_head + m_count) % N] = item;
        ++m_count;
        return true;
    }
    // The oldest item, or nullptr.
    T* Front() { return m_count == 0 ? nullptr : &m_items[m_head]; }
    void Pop() {
        if (m_count == 0) return;
        m_head = (m_head + 1) % N;
        --m_count;
    }
    void Clear() { m_head = m_count = 0; }
    bool Empty() const { return m_count == 0; }

private:
    std::array<T, N> m_items{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};
