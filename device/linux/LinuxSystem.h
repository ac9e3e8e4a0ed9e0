#pragma once
// CLinuxSystem: the few system calls of the Linux HID layer that touch real devices or the
// kernel, gathered so that tests can stand in socket pairs for device nodes, script the ioctls
// and feed uevents without hardware. Everything else (sysfs reads, poll, read, write) works on
// whatever these return.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class CLinuxSystem {
public:
    virtual ~CLinuxSystem() = default;

    // open(2): a descriptor, or -1 with errno set.
    virtual int Open(const char* path, int flags);
    // ioctl(2) with a pointer argument: its result, -1 with errno set on failure.
    virtual int Ioctl(int fd, unsigned long request, void* arg);
    // close(2) of a node's descriptor on a thread of its own: the call returns at once and the
    // descriptor is gone once the kernel lets it go. The thread touches nothing of this object.
    virtual void CloseLater(int fd);
    // A socket that receives the kernel's device uevents (NETLINK_KOBJECT_UEVENT, kernel
    // group), non-blocking; -1 with errno set on failure.
    virtual int OpenUeventSocket();
    // Receives one uevent datagram into buffer. senderPid is the sender's netlink port id:
    // 0 only for the kernel; a sender without a netlink address gets UINT32_MAX. Returns the
    // length, or -1 (errno set); a datagram longer than size is reported as -1 with EMSGSIZE.
    virtual ssize_t ReceiveUevent(int fd, char* buffer, std::size_t size, std::uint32_t& senderPid);
};
