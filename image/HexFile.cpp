#include "image/HexFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "system/FileGuard.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole text of the file, refused as ReadFirmwareFile says.
CError ReadHexText(const std::string& path, std::string& text) {
    // A FIFO, a device or a folder is refused before anything waits on it.
    COpenedInput opened = OpenInputFile(path, {kHexFileMaxBytes, true});
    switch (opened.outcome) {
        case EInputOpen::Opened:
            break;
        case EInputOpen::Missing:
            return CError(std::strerror(ENOENT));
        case EInputOpen::Refused:
        case EInputOpen::Unreadable:
            return opened.error;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(opened.file);
    // The text is read into one buffer of its size: growing it would hold two copies at once.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > 0 && static_cast<std::uint64_t>(size) <= kHexFileMaxBytes) {
            text.reserve(static_cast<std::size_t>(size));
        }
    }
    std::rewind(file.get());
    errno = 0;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (text.size() + n > kHexFileMaxBytes) {
            return CError("larger than 64 MiB: no firmware image for this tablet");
        }
        text.append(chunk, n);
    }
    if (std::ferror(file.get()) != 0) {
        // A folder opens on some systems and fails only when read.
        return CError(errno != 0 ? std::strerror(errno) : "read error");
    }
    return {};
}

}  // namespace

CError ReadFirmwareFile(const std::string& path, CFirmwareImage& image) {
    std::string text;
    if (CError error = ReadHexText(path, text); error.Failed()) return error;
    image = CFirmwareImage::FromText(text);
    return {};
}
