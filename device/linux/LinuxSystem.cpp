/*
 * Forwards the device layer's calls to the kernel. Plain node calls pass straight through, while
 * the two uevent functions do more. One opens and binds a netlink socket, the other turns each
 * datagram into a length and a sender id that the caller can judge.
 */
#include "device/linux/LinuxSystem.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {
// The kernel's own uevents; group 2 carries udevd's re-broadcasts, which anyone may forge.
constexpr std::uint32_t kKernelUeventGroup = 1;
}  // namespace

int CLinuxSystem::Open(const char* path, int flags) {
    return ::open(path, flags);
}

int CLinuxSystem::Ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}

void CLinuxSystem::CloseLater(int fd) {
    std::thread([fd] { ::close(fd); }).detach();
}

int CLinuxSystem::OpenUeventSocket() {
    const int fd =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelUeventGroup;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The close may overwrite errno, and the caller is to see why bind failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

ssize_t CLinuxSystem::ReceiveUevent(int fd, char* buffer, std::size_t size,
                                    std::uint32_t& senderPid) {
    sockaddr_nl sender{};
    iovec io{buffer, size};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(fd, &message, 0);
    if (n < 0) return -1;
    // recvmsg reports a cut datagram as a success, so without this test half a message would reach
    // the parser.
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        errno = EMSGSIZE;
        return -1;
    }
    // A sender without an address leaves the zeroed struct untouched; its port id 0 would then
    // pass for the kernel's.
    const bool isNetlink = message.msg_namelen >= sizeof sender && sender.nl_family == AF_NETLINK;
    senderPid = isNetlink ? sender.nl_pid : UINT32_MAX;
    return n;
}
