#pragma once
// What the command line asks of one headless update, handed to its workflow: where the
// configuration was read, the user's image, the tablet's port, and whether it only verifies.

#include <memory>
#include <string>

#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/cli/HeadlessUpdate.h"
#include "device/HidPlatform.h"

// Sets up `update` for `request`, for the tablet at `port` ("": the first in port order). For a
// verification, where that tablet is now decides whether it is switched and started again.
// `image`: read beforehand, shared by several updates (SharedImage); null: the request's
// own (the user's file, or the built-in image loaded by the press).
void PrepareHeadlessUpdate(CHeadlessUpdate& update, IHidPlatform& platform,
                           const CFaceRequest& request, const ProductRecord& product,
                           const CProductConfigRead& config, const std::string& port,
                           std::shared_ptr<const CFirmwareImage> image = nullptr);

// The request's image read once for several updates: the user's file, or the product's
// built-in image. Null when the product has none: each update then says so itself.
[[nodiscard]] std::shared_ptr<const CFirmwareImage> SharedImage(const CFaceRequest& request,
                                                                const ProductRecord& product);
