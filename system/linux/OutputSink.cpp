/*
 * Writes bytes straight to a descriptor, that of a standard stream or of an open FILE. Both
 * factories return the same sink, which closes only a FILE it was told it owns. Write hands over
 * the whole block or stops at the first lasting error and returns its errno value, by which time
 * part of the block may already be out.
 */
#include "system/OutputSink.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

class CDescriptorSink final : public IByteSink {
public:
    CDescriptorSink(int descriptor, std::FILE* owned) : m_descriptor(descriptor), m_owned(owned) {}
    ~CDescriptorSink() override {
        if (m_owned != nullptr) std::fclose(m_owned);
    }
    CDescriptorSink(const CDescriptorSink&) = delete;
    CDescriptorSink& operator=(const CDescriptorSink&) = delete;

    int Write(const char* bytes, std::size_t length) override {
        while (length > 0) {
            const ssize_t written = ::write(m_descriptor, bytes, length);
            if (written > 0) {
                bytes += written;
                length -= static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A descriptor another program made non-blocking: this thread may wait.
                pollfd ready = {m_descriptor, POLLOUT, 0};
                (void)poll(&ready, 1, -1);
                continue;
            }
            // A write of 0 for a non-empty block sets no errno, so EIO stands in: returning 0
            // would read as success.
            return written < 0 ? errno : EIO;
        }
        return 0;
    }

private:
    int m_descriptor;
    std::FILE* m_owned;
};

}  // namespace

std::unique_ptr<IByteSink> StandardStreamSink(EStandardStream stream) {
    return std::make_unique<CDescriptorSink>(
        stream == EStandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, nullptr);
}

std::unique_ptr<IByteSink> FileSink(std::FILE* file, bool owned) {
    // Bytes go beneath the stream's buffer: what the caller left in it comes out only at a later
    // flush or close.
    return std::make_unique<CDescriptorSink>(fileno(file), owned ? file : nullptr);
}

bool StandardStreamsShareOneDestination() {
    // A terminal's device node, a pipe or a file: one inode on one device, whichever descriptions
    // of it the two numbers hold.
    struct stat out {};
    struct stat err {};
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}
