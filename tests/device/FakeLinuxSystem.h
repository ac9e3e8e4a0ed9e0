/*
 * Answers the system calls of a Linux HID layer from tables that a test fills, and builds the
 * sysfs folders the layer reads. A path becomes openable through AddDevice, which keeps one end of
 * a socket pair; Open gives the layer a duplicate of that end and notes which path the descriptor
 * belongs to, so that Ioctl can answer by path. Uevents travel over a second kind of pair, from
 * SendUevent to ReceiveUevent, with one marker byte in front that names the sender. One mutex
 * guards the tables and the call records, and the records are handed out as copies. The three
 * public switches are outside that lock, so set them while no other thread is in the fake.
 */
#pragma once
// A fake sysfs and /dev tree in a temporary folder, and a CLinuxSystem whose device nodes are
// socket pairs: the layer gets one end, the test keeps the other as "the device".

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/NotifyTarget.h"
#include "device/linux/LinuxSystem.h"
#include "device/linux/UniqueFd.h"

// A folder holding sys/ and dev/ as the layer expects them below its root.
class FakeSysfsTree {
public:
    FakeSysfsTree() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/mendrix-sysfs-XXXXXX";
        m_root = ::mkdtemp(pattern) != nullptr ? pattern : "";
        std::filesystem::create_directories(m_root + "/sys/class/hidraw");
        std::filesystem::create_directories(m_root + "/dev/bus/usb");
    }
    ~FakeSysfsTree() {
        // The overload with an error code does not throw for a file it cannot remove; an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // A copy would share the folder, and the first of the two to be destroyed would delete it
    // under the other.
    FakeSysfsTree(const FakeSysfsTree&) = delete;
    FakeSysfsTree& operator=(const FakeSysfsTree&) = delete;

    const std::string& Root() const { return m_root; }

    // A hidraw node of a USB HID interface; returns its device path below /sys.
    std::string AddUsbNode(const std::string& node, const std::string& usbDevice, int iface,
                           std::uint16_t vid, std::uint16_t pid, int busnum, int devnum) {
        // The identity and bus numbers belong to the USB device folder, the interface number to
        // the folder below it. With usbDevice "1-2" and iface 2, the interface folder is
        // .../usb1/1-2/1-2:1.2.
        const std::string usbPath = "/devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice;
        WriteAttribute(usbPath + "/idVendor", Hex4(vid));
        WriteAttribute(usbPath + "/idProduct", Hex4(pid));
        WriteAttribute(usbPath + "/busnum", std::to_string(busnum));
        WriteAttribute(usbPath + "/devnum", std::to_string(devnum));
        const std::string ifPath = usbPath + "/" + usbDevice + ":1." + std::to_string(iface);
        char ifNumber[8];
        // The attribute is two hex digits while the folder name above uses decimal: interface 10
        // is "0a" here and ":1.10" there.
        std::snprintf(ifNumber, sizeof ifNumber, "%02x", iface);
        WriteAttribute(ifPath + "/bInterfaceNumber", ifNumber);
        char hidName[32];
        // The counter keeps the folder names apart when two nodes have the same identity: the
        // first for 1209:0007 ends in 1209:0007.0001, the next in .0002.
        std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", vid, pid, ++m_instance);
        return AddNode(node, ifPath + "/" + hidName);
    }

    // A hidraw node below any HID device folder (Bluetooth, uhid, I2C); returns its device path.
    std::string AddNode(const std::string& node, const std::string& hidDevicePath) {
        const std::string devPath = hidDevicePath + "/hidraw/" + node;
        std::filesystem::create_directories(m_root + "/sys" + devPath);
        // The link is relative to sys/class/hidraw, so "../.." leads to the sys folder of this
        // tree. An absolute target would leave the temporary folder for the machine's real one.
        std::filesystem::create_symlink("../.." + hidDevicePath + "/hidraw/" + node,
                                        m_root + "/sys/class/hidraw/" + node);
        return devPath;
    }

    void WriteAttribute(const std::string& sysPath, const std::string& value) {
        const std::filesystem::path file = m_root + "/sys" + sysPath;
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the value can be read
        // as soon as the method returns.
        std::ofstream(file) << value << '\n';
    }

private:
    static std::string Hex4(std::uint16_t v) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", v);
        return text;
    }
    std::string m_root;
    int m_instance = 0;
};

struct ControlRequest {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    std::string path;
};

class FakeLinuxSystem : public CLinuxSystem {
public:
    ~FakeLinuxSystem() override {
        // Only the ends kept in the table are closed here. The duplicates made by Open belong to
        // the layer, the device ends to the test.
        for (auto& n : m_nodes) ::close(n.second.layerEnd);
    }

    // Makes path openable; returns the device end (owned by the test).
    CUniqueFd AddDevice(const std::string& path, std::int16_t vid = 0, std::int16_t pid = 0) {
        int ends[2];
        // SOCK_SEQPACKET keeps message borders, so one write on either end arrives as one read, as
        // a report does.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return {};
        std::lock_guard lock(m_mutex);
        m_nodes[path] = Node{ends[0], vid, pid};
        return CUniqueFd(ends[1]);
    }
    void Deny(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_denied.push_back(path);
    }

    int Open(const char* path, int flags) override {
        std::lock_guard lock(m_mutex);
        // Noted before the outcome is known, so refused opens are in the record too; entry i here
        // goes with entry i of the flags.
        m_opened.push_back(path);
        m_openFlags.push_back(flags);
        for (const std::string& d : m_denied) {
            if (d == path) {
                errno = EACCES;
                return -1;
            }
        }
        const auto found = m_nodes.find(path);
        if (found == m_nodes.end()) {
            errno = ENOENT;
            return -1;
        }
        // The layer may close its duplicate and open the path again while the kept end holds the
        // connection, so the test's end sees no hang-up in between.
        const int fd = ::fcntl(found->second.layerEnd, F_DUPFD_CLOEXEC, 0);
        if ((flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
        m_pathOfFd[fd] = path;
        return fd;
    }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        std::lock_guard lock(m_mutex);
        // Counting first keeps the lookup from adding an entry for a descriptor that Open did not
        // give out.
        const std::string path = m_pathOfFd.count(fd) != 0 ? m_pathOfFd[fd] : std::string();
        if (request == HIDIOCGRAWINFO && m_nodes.count(path) != 0) {
            auto* info = static_cast<hidraw_devinfo*>(arg);
            info->bustype = 3;
            info->vendor = m_nodes[path].vid;
            info->product = m_nodes[path].pid;
            return 0;
        }
        if (request == USBDEVFS_CONTROL && m_nodes.count(path) != 0) {
            const auto* c = static_cast<const usbdevfs_ctrltransfer*>(arg);
            // Recorded before the result is chosen, so a request made to fail still shows up in
            // Control.
            m_control.push_back(
                {c->bRequestType, c->bRequest, c->wValue, c->wIndex, c->wLength, path});
            if (!m_controlSucceeds) {
                errno = m_controlError;
                return -1;
            }
            // The caller's buffer must hold wLength bytes; success returns that count, as the
            // kernel returns the number of bytes moved.
            std::memset(c->data, 'S', c->wLength);
            return c->wLength;
        }
        errno = ENOTTY;
        return -1;
    }

    int OpenUeventSocket() override {
        int ends[2];
        if (!m_ueventAvailable ||
            ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
            errno = EPROTONOSUPPORT;
            return -1;
        }
        std::lock_guard lock(m_mutex);
        // Only the newest socket is fed: after a second call, SendUevent no longer reaches the
        // first one.
        m_kernel.Reset(ends[1]);
        return ends[0];
    }
    ssize_t ReceiveUevent(int fd, char* buffer, std::size_t size,
                          std::uint32_t& senderPid) override {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        // Errors and an empty result go back unchanged, and the marker below is read only when at
        // least one byte came.
        if (n <= 0) return n;
        // The first byte of each test datagram says who sent it: 'K' the kernel, else a process.
        senderPid = buffer[0] == 'K' ? 0 : 4242;
        // The marker is cut off again: the 7 bytes "Kadd@/x" reach the layer as the 6 bytes
        // "add@/x".
        std::memmove(buffer, buffer + 1, static_cast<std::size_t>(n - 1));
        return n - 1;
    }
    // Sends one uevent to the layer's socket, as the kernel (fromKernel) or a process.
    bool SendUevent(const std::string& text, bool fromKernel) {
        std::lock_guard lock(m_mutex);
        const std::string datagram = (fromKernel ? "K" : "P") + text;
        // MSG_NOSIGNAL turns a send to a closed socket into a false result instead of a SIGPIPE
        // that ends the test program.
        return ::send(m_kernel.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(datagram.size());
    }

    std::vector<std::string> Opened() {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }
    std::vector<int> OpenFlags() {
        std::lock_guard lock(m_mutex);
        return m_openFlags;
    }
    std::vector<ControlRequest> Control() {
        std::lock_guard lock(m_mutex);
        return m_control;
    }
    // Closes at once, and notes each descriptor the layer wanted closed off its own thread.
    void CloseLater(int fd) override {
        {
            std::lock_guard lock(m_mutex);
            // The number is noted for comparison only; once closed, the system may give it to
            // another file.
            m_closedLater.push_back(fd);
        }
        ::close(fd);
    }
    std::vector<int> ClosedLater() {
        std::lock_guard lock(m_mutex);
        return m_closedLater;
    }

    bool m_controlSucceeds = true;
    int m_controlError = EPIPE;  // of a failing control request: a stall
    bool m_ueventAvailable = true;

private:
    struct Node {
        int layerEnd = -1;
        std::int16_t vid = 0;
        std::int16_t pid = 0;
    };
    std::mutex m_mutex;
    std::map<std::string, Node> m_nodes;
    std::map<int, std::string> m_pathOfFd;
    std::vector<std::string> m_denied;
    std::vector<std::string> m_opened;
    std::vector<int> m_openFlags;
    std::vector<ControlRequest> m_control;
    std::vector<int> m_closedLater;
    CUniqueFd m_kernel;
};
