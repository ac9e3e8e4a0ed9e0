/*
 * Loads and saves a virtual tablet's state as a fixed header followed by the whole flash image.
 * Reading checks the header, then the flash, then that nothing follows, and hands the result over
 * only when all of it holds. Writing goes to a temporary file beside the target that is renamed
 * over it at the end, so a failed save leaves the earlier state file in place. Both directions
 * share the header offsets and mode codes below, which must therefore change together with the
 * version.
 */
#include "device/virtual/TabletStateFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "system/FileGuard.h"

namespace {

// Byte positions in the header: the magic lies before them, the version takes two bytes, mode and
// startable flag one each, and the flash length four.
constexpr std::uint32_t kVersionOffset = 8;
constexpr std::uint32_t kModeOffset = 10;
constexpr std::uint32_t kStartableOffset = 11;
constexpr std::uint32_t kFlashLengthOffset = 12;
constexpr std::uint8_t kModeApplication = 1;
constexpr std::uint8_t kModeBootLoader = 2;
constexpr char kWrongMagic[] = "wrong magic: not a virtual tablet state file";

// Lets the smart pointer close the file on every early return.
struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFilePtr = std::unique_ptr<std::FILE, CFileCloser>;

// Builds the value from the last byte down, so the file reads the same whatever the host's byte
// order: 00 00 50 00 gives 0x00500000. At most four bytes fit the result.
std::uint32_t ReadLe(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t value = 0;
    for (std::uint32_t i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

void WriteLe(std::uint8_t* bytes, std::uint32_t count, std::uint32_t value) {
    for (std::uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// What every error of the file starts with.
std::string FileContext(const std::string& path) {
    return "state file '" + path + "'";
}

[[nodiscard]] CError FileError(const std::string& path, const std::string& what) {
    return CError(what).Within(FileContext(path));
}

std::string SizeText(std::uint64_t size) {
    return "wrong size: " + std::to_string(size) + " bytes, expected " +
           std::to_string(kTabletStateFileSize);
}

// Checks the fixed header fields; "" when they are right, else what is wrong.
std::string CheckHeader(const std::uint8_t* header, CTabletState& state) {
    // The magic is compared first, so that a foreign file is reported as such and not as one with
    // an odd version or mode. The mode and flag are stored in the state as they are accepted,
    // before the later checks have run, which is why the caller passes a scratch object.
    if (std::memcmp(header, kTabletStateMagic, kTabletStateMagicSize) != 0) {
        return kWrongMagic;
    }
    const std::uint32_t version = ReadLe(header + kVersionOffset, 2);
    if (version != kTabletStateVersion) {
        return "unsupported version " + std::to_string(version) + " (this program reads " +
               std::to_string(kTabletStateVersion) + ")";
    }
    const std::uint8_t mode = header[kModeOffset];
    if (mode == kModeApplication) {
        state.mode = EVirtualTabletMode::Application;
    } else if (mode == kModeBootLoader) {
        state.mode = EVirtualTabletMode::BootLoader;
    } else {
        return "unknown mode " + std::to_string(mode) + " (1 application, 2 boot loader)";
    }
    const std::uint8_t startable = header[kStartableOffset];
    // Any value but 0 and 1 counts as damage instead of being taken as true.
    if (startable > 1) return "bad startable flag " + std::to_string(startable) + " (0 or 1)";
    state.startable = startable == 1;
    const std::uint32_t flashLength = ReadLe(header + kFlashLengthOffset, 4);
    if (flashLength != kTabletFlashSize) {
        return "wrong flash length " + std::to_string(flashLength) + ", expected " +
               std::to_string(kTabletFlashSize);
    }
    return "";
}

// Bytes left in `file` from where it stands.
std::uint64_t CountRest(std::FILE* file) {
    // Reads in small blocks, since only the number of bytes matters. The loop ends on a read error
    // as well as at the end of the file, so the caller has to ask ferror() before it relies on the
    // total.
    std::uint8_t buffer[4096];
    std::uint64_t total = 0;
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) total += n;
    return total;
}

}  // namespace

CResult<ETabletStateRead> ReadTabletStateFile(const std::string& path, CTabletState& state) {
    // Never through a link, never a FIFO or device; far larger files are not read at all.
    const COpenedInput opened = OpenInputFile(path, {2ull * kTabletStateFileSize, false});
    switch (opened.outcome) {
        case EInputOpen::Opened:
            break;
        case EInputOpen::Missing:
            return ETabletStateRead::Missing;
        case EInputOpen::Refused:
            return opened.error.Within("cannot use it").Within(FileContext(path));
        case EInputOpen::Unreadable:
            return opened.error.Within("cannot open").Within(FileContext(path));
    }
    // From here on the file is owned, and each return below closes it.
    const CFilePtr file(opened.file);
    std::uint8_t header[kTabletStateHeaderSize];
    // Cleared so that the message of a failed read does not carry the error of some earlier call.
    errno = 0;
    const std::size_t headerRead = std::fread(header, 1, sizeof header, file.get());
    if (std::ferror(file.get())) {
        return FileError(path, std::string("cannot read: ") + std::strerror(errno));
    }
    if (headerRead < sizeof header) {
        // A short file of something else is better named by what it is not.
        const std::size_t compared = std::min<std::size_t>(headerRead, kTabletStateMagicSize);
        // Only the bytes actually read are compared. An empty file compares zero bytes, which
        // counts as equal, so it is reported as having the wrong size of 0 bytes.
        if (std::memcmp(header, kTabletStateMagic, compared) != 0) {
            return FileError(path, kWrongMagic);
        }
        return FileError(path, SizeText(headerRead));
    }

    // Parsed into a scratch copy, so that a damaged file leaves `state` alone.
    CTabletState loaded;
    const std::string wrong = CheckHeader(header, loaded);
    if (!wrong.empty()) return FileError(path, wrong);
    loaded.flash.resize(kTabletFlashSize);
    const std::size_t flashRead = std::fread(loaded.flash.data(), 1, kTabletFlashSize, file.get());
    // Trailing bytes are counted only after a full flash image; a short read has already reached
    // the end or failed.
    const std::uint64_t rest = flashRead == kTabletFlashSize ? CountRest(file.get()) : 0;
    // Asked before the sizes are judged, because a read error also gives a short count and would
    // otherwise be reported as a wrong file size.
    if (std::ferror(file.get())) {
        return FileError(path, std::string("cannot read: ") + std::strerror(errno));
    }
    if (flashRead < kTabletFlashSize || rest > 0) {
        // Header, flash and rest add up to the size of the whole file as it was read.
        return FileError(path, SizeText(kTabletStateHeaderSize + flashRead + rest));
    }
    state = std::move(loaded);
    return ETabletStateRead::Loaded;
}

CError WriteTabletStateFile(const std::string& path, const CTabletState& state) {
    const bool application = state.mode == EVirtualTabletMode::Application;
    // The mode type has other values that the header has no code for, so they are refused before
    // any file is created.
    if (!application && state.mode != EVirtualTabletMode::BootLoader) {
        return FileError(path, "a tablet is saved in application or boot-loader mode");
    }
    // The write below takes kTabletFlashSize bytes from this vector whatever its size, so a
    // shorter one would be read past its end.
    if (state.flash.size() != kTabletFlashSize) {
        return FileError(path, "flash of " + std::to_string(state.flash.size()) +
                                   " bytes, expected " + std::to_string(kTabletFlashSize));
    }
    // Zeroed first, so that header bytes without a field are written as 0.
    std::uint8_t header[kTabletStateHeaderSize] = {};
    std::memcpy(header, kTabletStateMagic, kTabletStateMagicSize);
    WriteLe(header + kVersionOffset, 2, kTabletStateVersion);
    header[kModeOffset] = application ? kModeApplication : kModeBootLoader;
    header[kStartableOffset] = state.startable ? 1 : 0;
    WriteLe(header + kFlashLengthOffset, 4, kTabletFlashSize);

    // In the same directory as the target, so that the rename stays within one file system.
    const std::string temporary = path + ".tmp";
    // Made new, never through a link: whatever had that name before is not written into.
    const CResult<std::FILE*> opened = OpenOutputFile(temporary, EOutputOpen::CreateNew, {});
    if (opened.Failed()) {
        return opened.Error().Within("cannot create '" + temporary + "'").Within(FileContext(path));
    }
    CFilePtr file(opened.Value());
    bool written =
        std::fwrite(header, 1, sizeof header, file.get()) == sizeof header &&
        std::fwrite(state.flash.data(), 1, kTabletFlashSize, file.get()) == kTabletFlashSize;
    // Kept now because fclose() may change errno; it is used only when a write failed.
    int savedErrno = errno;
    // fclose flushes the buffered tail: its result counts as much as fwrite's.
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        // The partial file is removed, and the target has not been touched yet.
        std::remove(temporary.c_str());
        return FileError(path, "cannot write '" + temporary + "': " + std::strerror(savedErrno));
    }
    // std::filesystem::rename replaces an existing file on every system (std::rename does
    // not on Windows).
    std::error_code renameError;
    // Comes after the close, so that the file put in the target's place has all its buffered data
    // handed to the system.
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) {
        std::remove(temporary.c_str());
        return FileError(path, "cannot replace it: " + renameError.message());
    }
    return {};
}
