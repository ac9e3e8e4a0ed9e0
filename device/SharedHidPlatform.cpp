/*
 * Lets several updates work through one platform object: a client passes its bus calls straight to
 * the inner platform, while loading and device notices are handled once for all. The constructor
 * loads the platform and registers the share as its notice target. A client's registration only
 * adds a target to the share's list, and a notice from the platform goes to each target in that
 * list. The mutex guards the list alone; forwarded calls take no lock here.
 */
#include "device/SharedHidPlatform.h"

#include <algorithm>

class CSharedHidPlatform::CClient final : public IHidPlatform {
public:
    explicit CClient(CSharedHidPlatform& share) : m_share(share) {}
    // Takes the client's target off the list, so that no notice reaches it afterwards. This uses
    // the share, which must still exist.
    ~CClient() override { UnregisterDeviceNotifications(); }

    // Loaded once by the share: loading is no business of several threads at once.
    bool Load() override { return m_share.m_loaded; }
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override {
        return Inner().EnumerateInterfaces(interfaces);
    }
    std::string HoldKeyOf(const HidInterfaceInfo& listed) const override {
        return Inner().HoldKeyOf(listed);
    }
    HidHandle Open(const std::string& node, HidOpenMode mode, HidOpenError* error) override {
        return Inner().Open(node, mode, error);
    }
    void Close(HidHandle handle) override { Inner().Close(handle); }
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override {
        return Inner().GetAttributes(handle, vendorId, productId);
    }
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) override {
        return Inner().GetIndexedString(handle, index, buffer, size);
    }
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override {
        return Inner().WriteReport(handle, report, timeoutMs);
    }
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override {
        return Inner().ReadReport(handle, report, timeoutMs);
    }
    bool RegisterDeviceNotifications(INotifyTarget* target) override {
        // The old target goes first, so a client has at most one in the list. If the call then
        // returns false, the client is left with none.
        UnregisterDeviceNotifications();
        if (target == nullptr || !m_share.m_registered) return false;
        m_target = target;
        m_share.AddTarget(target);
        return true;
    }
    void UnregisterDeviceNotifications() override {
        if (m_target == nullptr) return;
        m_share.RemoveTarget(m_target);
        m_target = nullptr;
    }

private:
    IHidPlatform& Inner() const { return m_share.m_inner; }

    CSharedHidPlatform& m_share;
    INotifyTarget* m_target = nullptr;  // the client's owner registers and unregisters it
};

CSharedHidPlatform::CSharedHidPlatform(IHidPlatform& inner) : m_inner(inner) {
    // Both flags are set before a client can exist and do not change later, so clients read them
    // without the lock.
    m_loaded = m_inner.Load();
    m_registered = m_loaded && m_inner.RegisterDeviceNotifications(this);
}

CSharedHidPlatform::~CSharedHidPlatform() {
    // After this no notice of the platform's comes in any more.
    if (m_registered) m_inner.UnregisterDeviceNotifications();
}

std::unique_ptr<IHidPlatform> CSharedHidPlatform::NewClient() {
    return std::make_unique<CClient>(*this);
}

void CSharedHidPlatform::PostBootNotice(const BootNotice& /*notice*/) {
    // A platform posts device notices only; boot notices come from each engine's own worker.
}

void CSharedHidPlatform::PostDeviceChange(const DeviceChangeNotice& notice) {
    // RemoveTarget waits for this lock, so once it has returned, no notice is on its way to the
    // removed target. The mutex is not recursive: a target must not register or unregister from
    // inside PostDeviceChange.
    std::lock_guard lock(m_mutex);
    // Posting only queues: no target waits under the lock.
    for (INotifyTarget* target : m_targets) target->PostDeviceChange(notice);
}

void CSharedHidPlatform::AddTarget(INotifyTarget* target) {
    std::lock_guard lock(m_mutex);
    m_targets.push_back(target);
}

void CSharedHidPlatform::RemoveTarget(INotifyTarget* target) {
    std::lock_guard lock(m_mutex);
    // Drops each entry equal to the pointer, so every client needs a target of its own.
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
}
