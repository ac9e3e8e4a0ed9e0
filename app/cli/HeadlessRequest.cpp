/*
 * Fills in a workflow before its update is started: configuration path, image, port and, for a
 * verification, where the tablet is now. An image passed in wins over the request's own, and with
 * neither SetImage is not called. SharedImage runs beforehand, so that several updates can hold
 * one image through the shared pointer.
 */
#include "app/cli/HeadlessRequest.h"

#include <utility>
#include <vector>

#include "image/ProductImage.h"

#include "device/TabletInventory.h"

void PrepareHeadlessUpdate(CHeadlessUpdate& update, IHidPlatform& platform,
                           const CFaceRequest& request, const ProductRecord& product,
                           const CProductConfigRead& config, const std::string& port,
                           std::shared_ptr<const CFirmwareImage> image) {
    CUpdateWorkflow& workflow = update.Workflow();
    workflow.SetConfigPath(request.configPath, NoRecordAdvice(request.configPath, config));
    if (image) {
        workflow.SetImage(request.imageName, std::move(image));
    } else if (request.image) {
        workflow.SetImage(request.imageName, request.image);
    }
    workflow.SetDevicePort(port);
    if (!request.verify) return;
    // The tablet at the port, else the first in port order, as the search will choose.
    const CTabletModel model = TabletModelOf(product);
    // The workflow keeps the port as it was asked for, perhaps empty; this resolved copy serves
    // the lookup below, and stays empty when no port is found.
    std::string chosen = port;
    if (chosen.empty()) {
        const std::vector<std::string> ports = TabletPorts(platform, model);
        if (!ports.empty()) chosen = ports.front();
    }
    workflow.SetVerifyOnly(
        TabletInBootLoader(ListAttachedTablets(platform, {&model, 1}), 0, chosen));
}

std::shared_ptr<const CFirmwareImage> SharedImage(const CFaceRequest& request,
                                                  const ProductRecord& product) {
    if (request.image) return request.image;
    return LoadProductImage(product.vendorId, product.productId, product.interfaceNumber);
}
