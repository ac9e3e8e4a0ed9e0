#pragma once
// CNoticeQueue: hands copies of notices from any thread to the window thread. Each post keeps a
// copy here and posts a window message whose lParam is the copy's sequence number; the window
// takes the copy when the message arrives. A message of the same number that carries no such
// sequence number (the dialog manager's own DM_SETDEFID is WM_USER + 1 too) finds nothing.
// Once the window is gone, posts are dropped and nothing is left behind.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <typename Notice>
class CNoticeQueue {
public:
    // Posts go to `window` from now on; null: nowhere (the queued copies are dropped).
    void SetWindow(HWND window) {
        std::lock_guard lock(m_mutex);
        m_window = window;
        if (window == nullptr) m_pending.clear();
    }

    // Any thread. False when there is no window or the message could not be posted.
    bool Post(UINT message, WPARAM wParam, const Notice& notice) {
        std::lock_guard lock(m_mutex);
        if (m_window == nullptr) return false;
        const std::uint64_t sequence = ++m_lastSequence;
        m_pending.emplace_back(sequence, notice);
        if (!PostMessageW(m_window, message, wParam, static_cast<LPARAM>(sequence))) {
            m_pending.pop_back();
            return false;
        }
        return true;
    }

    // Window thread: the copy that the message with this lParam announced, if it is one of ours.
    // Messages arrive in the order they were posted, so it is the oldest copy; older ones whose
    // messages never arrived are dropped on the way.
    std::optional<Notice> Take(LPARAM lParam) {
        std::lock_guard lock(m_mutex);
        const auto sequence = static_cast<std::uint64_t>(lParam);
        if (lParam <= 0 || sequence > m_lastSequence) return std::nullopt;
        while (!m_pending.empty() && m_pending.front().first < sequence) m_pending.pop_front();
        if (m_pending.empty() || m_pending.front().first != sequence) return std::nullopt;
        std::optional<Notice> notice(std::move(m_pending.front().second));
        m_pending.pop_front();
        return notice;
    }

private:
    std::mutex m_mutex;
    HWND m_window = nullptr;
    std::uint64_t m_lastSequence = 0;
    std::deque<std::pair<std::uint64_t, Notice>> m_pending;
};
