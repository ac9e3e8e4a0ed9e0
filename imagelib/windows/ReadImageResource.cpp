// The images are module resources of type "Hex" in Tolvane.dll, named by their integer ids.

#include "imagelib/ReadImageResource.h"

#include <windows.h>

#include <cstring>

#include "imagelib/ImageTable.h"
#include "imagelib/windows/ModuleHandle.h"

namespace {

constexpr const char* kImageResourceType = "Hex";

std::int32_t LastErrorNegated() {
    return -static_cast<std::int32_t>(GetLastError());
}

}  // namespace

std::int32_t ReadImageResource(std::int32_t imageIndex, char* buffer) {
    if (!IsImageIndex(imageIndex)) {
        return kRejectedArgument;
    }
    const HMODULE module = ImageModule();
    const HRSRC resource = FindResourceA(
        module, MAKEINTRESOURCEA(kImageResourceIds[static_cast<std::size_t>(imageIndex)]),
        kImageResourceType);
    if (resource == nullptr) {
        return LastErrorNegated();
    }
    // An empty resource is no failure of the call: the last error may say nothing then.
    SetLastError(ERROR_SUCCESS);
    const DWORD size = SizeofResource(module, resource);
    if (size == 0) {
        return GetLastError() != ERROR_SUCCESS
                   ? LastErrorNegated()
                   : -static_cast<std::int32_t>(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    if (buffer == nullptr) {
        return static_cast<std::int32_t>(size);
    }
    const HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr) {
        return LastErrorNegated();
    }
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr) {
        return LastErrorNegated();
    }
    std::memcpy(buffer, bytes, size);
    return static_cast<std::int32_t>(size);
}
