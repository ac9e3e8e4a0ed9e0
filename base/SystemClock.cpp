/*
 * Serves real time through one shared IClock: monotonic milliseconds, and a sleep that blocks the
 * calling thread.
 */
#include <chrono>
#include <thread>

#include "base/Clock.h"

namespace {

class CSystemClock final : public IClock {
public:
    std::uint32_t NowMs() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        // Keeps the low 32 bits, so the count wraps after about 49.7 days.
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    void SleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

IClock& SystemClock() {
    static CSystemClock clock;
    return clock;
}
