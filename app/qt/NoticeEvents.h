#pragma once
// The engine's and the device layer's notices as Qt events: each carries a copy of its notice,
// so the handler never looks into the engine's buffers, and QCoreApplication::postEvent makes
// the hand-over to the window thread safe from any thread.

#include <QEvent>

#include "base/NotifyTarget.h"

template <typename Notice, int Offset>
class CNoticeEvent final : public QEvent {
public:
    static QEvent::Type Kind() { return static_cast<QEvent::Type>(QEvent::User + Offset); }
    explicit CNoticeEvent(const Notice& notice) : QEvent(Kind()), m_notice(notice) {}
    const Notice& Payload() const { return m_notice; }

private:
    Notice m_notice;
};

// Numbered as the Win32 dialog numbers its messages: the engine's notices (both kinds) at
// User + 1, device notices at User + 3.
using CBootNoticeEvent = CNoticeEvent<BootNotice, 1>;
using CDeviceChangeEvent = CNoticeEvent<DeviceChangeNotice, 3>;
