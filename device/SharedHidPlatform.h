#pragma once
// CSharedHidPlatform: one bus used by several updates at once (Mendrix --all), each with its own
// engine and worker. Every platform answers calls from any thread, so the clients pass them
// straight on; what a platform cannot share is its one target for device notices. The share
// registers itself as that target and hands every notice to the target of each client, so that
// every update sees its tablet leave and come back.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/NotifyTarget.h"
#include "device/HidPlatform.h"

class CSharedHidPlatform final : private INotifyTarget {
public:
    // Loads the platform and takes its device notices until destroyed. Outlives its clients.
    explicit CSharedHidPlatform(IHidPlatform& inner);
    ~CSharedHidPlatform() override;
    CSharedHidPlatform(const CSharedHidPlatform&) = delete;
    CSharedHidPlatform& operator=(const CSharedHidPlatform&) = delete;

    // A platform for one update: its calls go to the shared one, its notices come from the share.
    [[nodiscard]] std::unique_ptr<IHidPlatform> NewClient();

private:
    class CClient;

    void PostBootNotice(const BootNotice& notice) override;
    void PostDeviceChange(const DeviceChangeNotice& notice) override;
    void AddTarget(INotifyTarget* target);
    void RemoveTarget(INotifyTarget* target);

    IHidPlatform& m_inner;
    bool m_loaded = false;
    bool m_registered = false;
    std::mutex m_mutex;
    std::vector<INotifyTarget*> m_targets;  // guarded by m_mutex
};
