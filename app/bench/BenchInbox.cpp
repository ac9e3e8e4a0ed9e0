/*
 * Collects notices posted from several threads into one queue guarded by a mutex. A slot stamps
 * its tag on each notice and passes it to Queue, which appends it and then posts a wake; Take
 * removes the front item.
 */
#include "app/bench/BenchInbox.h"

#include <utility>

class CBenchInbox::CSlot final : public INotifyTarget {
public:
    CSlot(CBenchInbox& inbox, std::uint64_t tag) : m_inbox(inbox), m_tag(tag) {}
    void PostBootNotice(const BootNotice& notice) override { m_inbox.Queue(m_tag, notice); }
    void PostDeviceChange(const DeviceChangeNotice& notice) override {
        m_inbox.Queue(m_tag, notice);
    }

private:
    CBenchInbox& m_inbox;
    std::uint64_t m_tag;
};

CBenchInbox::CBenchInbox(INotifyTarget* window) : m_window(window) {}

std::unique_ptr<INotifyTarget> CBenchInbox::Slot(std::uint64_t tag) {
    return std::make_unique<CSlot>(*this, tag);
}

void CBenchInbox::Queue(std::uint64_t tag, Notice notice) {
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back({tag, std::move(notice)});
    }
    // Posted after the lock is released, so a window that calls Take from inside its post does not
    // lock m_mutex twice.
    BootNotice wake;
    wake.kind = BootNoticeKind::Wake;
    if (m_window != nullptr) m_window->PostBootNotice(wake);
}

bool CBenchInbox::Take(CItem& item) {
    std::lock_guard lock(m_mutex);
    if (m_items.empty()) return false;
    item = std::move(m_items.front());
    m_items.pop_front();
    return true;
}
