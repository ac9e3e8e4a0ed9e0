#pragma once
// Deterministic dice for the drop and corrupt faults: the same seed gives the same faults on
// every machine and library, which std:: distributions do not promise.

#include <cstdint>

class CFaultDice {
public:
    explicit CFaultDice(std::uint64_t seed) : m_state(seed) {}

    // True with probability p (0: never, 1: always, without a throw either way).
    [[nodiscard]] bool Chance(double p) {
        if (p <= 0.0) return false;
        if (p >= 1.0) return true;
        return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p;
    }
    // A number from 0 to n - 1; n > 0.
    [[nodiscard]] std::uint32_t Below(std::uint32_t n) {
        return static_cast<std::uint32_t>(Next() % n);
    }

private:
    // SplitMix64.
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state;
};
