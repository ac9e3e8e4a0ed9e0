#pragma once
// CBenchInbox: one window, several updates. Each update of the tablet bench (and its list of
// tablets) posts its notices to a slot of its own; the inbox keeps them, tagged with the slot, in
// one queue in the order they came, and wakes the window thread with a plain wake notice for
// each. The window thread takes them back one by one (Take) and hands each to the update it
// belongs to, so every update's notices keep their order, and a notice of an update that is gone
// finds no one and is dropped.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>

#include "base/NotifyTarget.h"

class CBenchInbox {
public:
    using Notice = std::variant<BootNotice, DeviceChangeNotice>;
    struct CItem {
        std::uint64_t tag = 0;
        Notice notice;
    };

    // `window`: woken with a BootNoticeKind::Wake notice for every notice queued.
    explicit CBenchInbox(INotifyTarget* window);
    CBenchInbox(const CBenchInbox&) = delete;
    CBenchInbox& operator=(const CBenchInbox&) = delete;

    // A target whose notices are queued with `tag`. It must outlive every thread that posts to
    // it, and the inbox must outlive it.
    [[nodiscard]] std::unique_ptr<INotifyTarget> Slot(std::uint64_t tag);

    // Window thread: the oldest notice queued; false when there is none.
    [[nodiscard]] bool Take(CItem& item);

private:
    class CSlot;
    void Queue(std::uint64_t tag, Notice notice);

    INotifyTarget* m_window;
    std::mutex m_mutex;
    std::deque<CItem> m_items;  // guarded by m_mutex
};
