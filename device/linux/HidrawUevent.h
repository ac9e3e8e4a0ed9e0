#pragma once
// Reading the kernel's device uevents: one datagram of NUL-separated texts, a summary
// "ACTION@DEVPATH" followed by KEY=VALUE fields, e.g.
//   add@/devices/.../hidraw/hidraw3 \0 ACTION=add \0 DEVPATH=/devices/... \0
//   SUBSYSTEM=hidraw \0 DEVNAME=hidraw3 \0 SEQNUM=1234 \0

#include <cstddef>
#include <cstdint>
#include <string>

struct DeviceChangeNotice;

// Fills notice for the arrival ("add", DeviceEvent::Arrival) or removal ("remove",
// DeviceEvent::RemoveComplete) of a hidraw node, naming the node as the enumeration does (below
// root + "/dev"). False for everything else: other subsystems and actions,
// malformed datagrams, and any datagram not sent by the kernel (senderPid other than 0), since
// any local process may send to a uevent socket.
[[nodiscard]] bool ParseHidrawUevent(const char* data, std::size_t length, std::uint32_t senderPid,
                                     const std::string& root, DeviceChangeNotice& notice);
