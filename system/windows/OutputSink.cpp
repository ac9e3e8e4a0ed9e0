#include "system/OutputSink.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

namespace {

class CHandleSink final : public IByteSink {
public:
    CHandleSink(HANDLE handle, std::FILE* owned) : m_handle(handle), m_owned(owned) {}
    ~CHandleSink() override {
        if (m_owned != nullptr) std::fclose(m_owned);
    }
    CHandleSink(const CHandleSink&) = delete;
    CHandleSink& operator=(const CHandleSink&) = delete;

    int Write(const char* bytes, std::size_t length) override {
        if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE) return EBADF;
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

private:
    HANDLE m_handle;
    std::FILE* m_owned;
};

}  // namespace

std::unique_ptr<IByteSink> StandardStreamSink(EStandardStream stream) {
    return std::make_unique<CHandleSink>(
        GetStdHandle(stream == EStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
        nullptr);
}

std::unique_ptr<IByteSink> FileSink(std::FILE* file, bool owned) {
    return std::make_unique<CHandleSink>(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))),
                                         owned ? file : nullptr);
}
