#pragma once
// The flash image (CHexSource::FlashImage): the device's application flash as it must look after
// programming, rebuilt by CHexSource::GetImageInfo. Byte k stands for flash address kFlashImageBase
// + k; every byte that no record writes holds 0xFF (erased flash).

#include <cstdint>

#include "image/FlashLayout.h"
#include "image/HexAddress.h"
#include "image/HexSource.h"
