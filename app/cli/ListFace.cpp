// The list face (--list): every attached tablet of the configured model, one line each, and
// whether this user may open it. Nothing is sent to a tablet.

#include <algorithm>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Advice.h"
#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/StatusTexts.h"
#include "app/cli/FaceReport.h"
#include "app/cli/JsonLines.h"
#include "device/TabletInventory.h"
#include "system/StandardOutputs.h"

namespace {

// The mask keeps the low 16 bits, so the text always has four digits: 1 gives "0001" and -1 gives
// "ffff".
std::string Hex4(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value) & 0xFFFFu);
    return text;
}

// "1209:0001 interface 2"; a negative interface number means any.
std::string IdentityText(std::int32_t vendorId, std::int32_t productId, std::int32_t iface) {
    std::string text = Hex4(vendorId) + ":" + Hex4(productId);
    if (iface >= 0) text += " interface " + std::to_string(iface);
    return text;
}

// For the text lines only: the JSON line spells the second mode "boot-loader", with a hyphen, so a
// change here does not reach scripts.
const char* ModeName(ETabletMode mode) {
    return mode == ETabletMode::Application ? "application" : "boot loader";
}

// Failed and any value outside the enumeration both end at the last return, so a name always comes
// back.
const char* AccessName(ENodeAccess access) {
    switch (access) {
        case ENodeAccess::Open:
            return "ok";
        case ENodeAccess::Denied:
            return "denied";
        case ENodeAccess::Failed:
            break;
    }
    return "failed";
}

// Why the node cannot be opened and what to do, or "" when it can.
std::string AccessAdvice(const CAttachedTablet& tablet, const std::string& configPath) {
    if (tablet.access == ENodeAccess::Open) return {};
    if (tablet.access == ENodeAccess::Denied) {
        // A refused node is treated as a NoDevice ending with its path filled in, so AdviceFor
        // words the help; any other failure gets the fixed text below.
        CAdviceContext context;
        context.deniedPaths = tablet.node;
        context.configPath = configPath;
        return AdviceFor(UpdateOutcome::NoDevice, context);
    }
    return "Unplug the tablet and plug it in again; if this stays, another program may hold it.";
}

std::string AccessText(const CAttachedTablet& tablet) {
    if (tablet.access == ENodeAccess::Open) return "this user may open it";
    return std::string("this user may not open it (") + HidOpenErrorText(tablet.error) + ")";
}

void PrintTablet(const CAttachedTablet& tablet, const ProductRecord& product,
                 const std::string& configPath) {
    // The tablet's line and its advice, indented by two spaces, are gathered into one text and
    // written once, which keeps them together.
    std::string lines =
        "tablet " + IdentityText(product.vendorId, product.productId, product.interfaceNumber) +
        " (boot loader " +
        IdentityText(product.bootVendorId, product.bootProductId, product.bootInterfaceNumber) +
        ") on port " + (tablet.usbPort.empty() ? std::string("unknown") : tablet.usbPort) + ": " +
        ModeName(tablet.mode) + " mode, interface " +
        std::to_string(static_cast<int>(tablet.interfaceNumber)) + ", " + tablet.node + ": " +
        AccessText(tablet) + "\n";
    const std::string advice = AccessAdvice(tablet, configPath);
    if (!advice.empty()) lines += "  " + advice + "\n";
    StandardOutputLines().Write(std::move(lines));
}

void WriteTabletJson(const CAttachedTablet& tablet, const ProductRecord& product,
                     const std::string& configPath) {
    // The ids are JSON numbers, so 0x1209 appears as 4617 where the text line shows hexadecimal. A
    // negative interface number is written as it is, although IdentityText leaves it out. "reason"
    // and "advice" are present for an open tablet too, as empty strings, so the fields are the
    // same for each tablet.
    WriteJsonLine(
        StandardOutputLines(),
        {{"type", "tablet"},
         {"model",
          {{"vendorId", product.vendorId},
           {"productId", product.productId},
           {"interface", product.interfaceNumber},
           {"bootVendorId", product.bootVendorId},
           {"bootProductId", product.bootProductId},
           {"bootInterface", product.bootInterfaceNumber}}},
         {"mode", tablet.mode == ETabletMode::Application ? "application" : "boot-loader"},
         {"port", tablet.usbPort},
         {"interface", tablet.interfaceNumber},
         {"node", tablet.node},
         // Kept for readers of the first form of this line: the node again.
         {"path", tablet.node},
         {"access", AccessName(tablet.access)},
         {"reason", tablet.access == ENodeAccess::Open
                        ? std::string()
                        : std::string(HidOpenErrorText(tablet.error))},
         {"advice", AccessAdvice(tablet, configPath)}});
}

}  // namespace

// The configuration is read first because it names the model to look for; then the tablets are
// listed, sorted, narrowed to the requested port and printed. Each failure returns through
// ReportEarlyEnding, so a JSON reader gets a result line on those paths as well.
int RunListFace(IHidPlatform& platform, const CFaceRequest& request) {
    ProductRecord product;
    const CProductConfigRead config = ReadProductConfig(request.configPath, product);
    // A status that does not end the program lets the listing go on with `product` as the read
    // left it; `config` is kept for the advice given when no tablet is found.
    if (ConfigEndsTheProgram(config.status)) return ReportConfigUnusable(request, config);
    if (!platform.Load()) {
        return ReportEarlyEnding(request.json, kExitNoDevice, "no-device",
                                 "HID access is not available on this system.", "");
    }
    const CTabletModel model = TabletModelOf(product);
    std::vector<CAttachedTablet> tablets = ListAttachedTablets(platform, {&model, 1});
    // The stable sort keeps the listed order among tablets with the same port text, such as
    // several whose port is unknown.
    std::stable_sort(tablets.begin(), tablets.end(),
                     [](const CAttachedTablet& a, const CAttachedTablet& b) {
                         return PortBefore(a.usbPort, b.usbPort);
                     });
    // With nothing attached the port does not matter, and the general ending further down answers
    // instead.
    if (!request.devicePort.empty() && !tablets.empty()) {
        // The ports are collected before the filter, since afterwards the list holds matches only.
        // They follow the sorted order, and a tablet without a known port adds nothing to them.
        std::vector<std::string> ports;
        for (const CAttachedTablet& tablet : tablets) {
            if (!tablet.usbPort.empty()) ports.push_back(tablet.usbPort);
        }
        // The port has to match as exact text. The requested one is not empty here, so a tablet
        // whose port is unknown is always taken out.
        std::erase_if(tablets, [&request](const CAttachedTablet& tablet) {
            return tablet.usbPort != request.devicePort;
        });
        // Asked for 1-3 with tablets on 1-2 and 2-1, the user is told of those two ports. If no
        // attached tablet has a known port there is nothing to offer, and the general ending below
        // follows.
        if (tablets.empty() && !ports.empty()) {
            return ReportEarlyEnding(request.json, kExitNoDevice, "no-device",
                                     UnknownPortText(request.devicePort, ports), kTextChoosePort);
        }
    }
    for (const CAttachedTablet& tablet : tablets) {
        if (request.json) {
            WriteTabletJson(tablet, product, request.configPath);
        } else {
            PrintTablet(tablet, product, request.configPath);
        }
    }
    if (tablets.empty()) {
        CAdviceContext context;
        context.configPath = request.configPath;
        context.configProblem = NoRecordAdvice(request.configPath, config);
        return ReportEarlyEnding(request.json, kExitNoDevice, "no-device", kTextNoTabletListed,
                                 AdviceFor(UpdateOutcome::NoDevice, context));
    }
    // Text mode ends without a summary. The count is taken after the port filter, and a tablet
    // that may not be opened counts like the others: its access is told in its own line and leaves
    // the exit status at success.
    if (request.json) {
        WriteJsonResult(StandardOutputLines(), "found", kExitSuccess,
                        std::to_string(tablets.size()) +
                            (tablets.size() == 1 ? " tablet attached" : " tablets attached"));
    }
    return kExitSuccess;
}
