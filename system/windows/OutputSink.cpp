#include "system/OutputSink.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

namespace {

class CHandleSink final : public IByteSink {
public:
    // `lineEnds`: "\n" leaves as "\r\n", as the C runtime writes its standard streams (text
    // mode), so that what reaches a file or pipe is what it was before the writers.
    CHandleSink(HANDLE handle, std::FILE* owned, bool lineEnds = false)
        : m_handle(handle), m_owned(owned), m_lineEnds(lineEnds) {}
    ~CHandleSink() override {
        if (m_owned != nullptr) std::fclose(m_owned);
    }
    CHandleSink(const CHandleSink&) = delete;
    CHandleSink& operator=(const CHandleSink&) = delete;

    int Write(const char* bytes, std::size_t length) override {
        if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE) return EBADF;
        if (!m_lineEnds) return WriteAll(bytes, length);
        std::string text;
        text.reserve(length + length / 32);
        for (std::size_t i = 0; i < length; ++i) {
            if (bytes[i] == '\n') text += '\r';
            text += bytes[i];
        }
        return WriteAll(text.data(), text.size());
    }

private:
    int WriteAll(const char* bytes, std::size_t length) {
        while (length > 0) {
            const DWORD chunk = length > 0x10000000 ? 0x10000000 : static_cast<DWORD>(length);
            DWORD written = 0;
            if (WriteFile(m_handle, bytes, chunk, &written, nullptr) == 0) {
                const DWORD error = GetLastError();
                return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? EPIPE : EIO;
            }
            if (written == 0) return EIO;
            bytes += written;
            length -= written;
        }
        return 0;
    }

    HANDLE m_handle;
    std::FILE* m_owned;
    bool m_lineEnds;
};

}  // namespace

std::unique_ptr<IByteSink> StandardStreamSink(EStandardStream stream) {
    return std::make_unique<CHandleSink>(
        GetStdHandle(stream == EStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
        nullptr, true);
}

std::unique_ptr<IByteSink> FileSink(std::FILE* file, bool owned) {
    return std::make_unique<CHandleSink>(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))),
                                         owned ? file : nullptr);
}

bool StandardStreamsShareOneDestination() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || err == nullptr ||
        err == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (out == err) return true;
    // A process has one console at most: two handles with a console mode are on it.
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode) != 0 && GetConsoleMode(err, &mode) != 0) return true;
    // One file (`>log 2>&1` gives two handles of it). Pipes have no identity to compare here: two
    // handles of one pipe keep a writer each.
    if (GetFileType(out) != FILE_TYPE_DISK || GetFileType(err) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION outInfo{};
    BY_HANDLE_FILE_INFORMATION errInfo{};
    return GetFileInformationByHandle(out, &outInfo) != 0 &&
           GetFileInformationByHandle(err, &errInfo) != 0 &&
           outInfo.dwVolumeSerialNumber == errInfo.dwVolumeSerialNumber &&
           outInfo.nFileIndexHigh == errInfo.nFileIndexHigh &&
           outInfo.nFileIndexLow == errInfo.nFileIndexLow;
}
