// The hold is a unix socket bound to a name in the abstract namespace, derived from the key.
// The kernel lets one socket at a time have a name and drops the name with the last descriptor,
// so the hold ends with the process however it ends, and nothing is left in the file system:
// no lock file whose folder, owner or rights could be wrong, that a link could redirect, or
// that a crash could leave behind (flock on a lock file would need all of that settled). The
// socket listens, so that a second program can connect and learn the holder's process from
// SO_PEERCRED; the holder never accepts, and a connection it never sees costs it nothing.

#include "system/TabletHold.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The name: a fixed prefix and the key's hash (letter case counts, as in Linux paths).
std::string SocketName(std::uint64_t hash) {
    char name[64];
    std::snprintf(name, sizeof name, "mendrix-tablet-hold-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

socklen_t AddressOf(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays '\0': the abstract namespace.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The program behind process `pid`, from /proc: "Mendrix, process 1234".
std::string DescribeProcess(pid_t pid) {
    std::string name;
    char file[64];
    std::snprintf(file, sizeof file, "/proc/%d/comm", static_cast<int>(pid));
    if (std::FILE* in = std::fopen(file, "re")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, in) != nullptr) {
            name = text;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        }
        std::fclose(in);
    }
    if (name.empty()) name = "a program";
    return name + ", process " + std::to_string(static_cast<int>(pid));
}

// Asks the socket bound to `name` who holds it; empty when that cannot be learnt.
std::string AskHolder(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    sockaddr_un address;
    const socklen_t length = AddressOf(name, address);
    std::string holder;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
            holder = DescribeProcess(peer.pid);
        }
    }
    ::close(fd);
    return holder;
}

}  // namespace

bool CTabletHold::Acquire(const std::string& key, std::string& holder) {
    const std::string name = SocketName(KeyHash(key, false));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // no sockets at all: the hold cannot be had, nor refused
    sockaddr_un address;
    const socklen_t length = AddressOf(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) return true;
        holder = AskHolder(name);
        return false;
    }
    (void)::listen(fd, 4);
    m_handle = fd;
    m_key = key;
    return true;
}

void CTabletHold::Release() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
    m_handle = -1;
    m_key.clear();
}
