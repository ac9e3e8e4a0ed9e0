/*
 * Builds the JSON records and sends each out as one line. WriteJsonLine is the common way out:
 * both result writers make their object with ResultObject, so their fields agree, and pass it on
 * as Final. WithPort returns a tagged copy and leaves its argument alone.
 */
#include "app/cli/JsonLines.h"

#include <nlohmann/json.hpp>

void WriteJsonLine(ILineOutput& out, const nlohmann::ordered_json& object, ELineKind kind) {
    // An indent of -1 gives the compact form, and a line break inside a text is escaped, so the
    // one added below is the only one in the line. The default error handler would throw on bytes
    // that are not UTF-8.
    std::string line =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '\n';
    out.Write(std::move(line), kind);
}

namespace {

nlohmann::ordered_json ResultObject(const char* outcome, int exitStatus, const std::string& text) {
    return {{"type", "result"}, {"outcome", outcome}, {"exit", exitStatus}, {"text", text}};
}

}  // namespace

void WriteJsonResult(ILineOutput& out, const char* outcome, int exitStatus, const std::string& text,
                     bool interrupted) {
    nlohmann::ordered_json result = ResultObject(outcome, exitStatus, text);
    if (interrupted) result["interrupted"] = true;
    WriteJsonLine(out, result, ELineKind::Final);
}

nlohmann::ordered_json WithPort(const nlohmann::ordered_json& object, const std::string& port) {
    // An ordered_json appends new keys at the end, so the object is rebuilt key by key to get the
    // port into second place: {"type":"status","text":"x"} with port 1-2 becomes
    // {"type":"status","port":"1-2","text":"x"}.
    nlohmann::ordered_json tagged = nlohmann::ordered_json::object();
    bool placed = false;
    for (auto item = object.begin(); item != object.end(); ++item) {
        tagged[item.key()] = item.value();
        if (item.key() == "type") {
            tagged["port"] = port;
            placed = true;
        }
    }
    // An object without a "type" still carries its port, as the last key.
    if (!placed) tagged["port"] = port;
    return tagged;
}

void WriteJsonTabletResult(ILineOutput& out, const std::string& port, const char* outcome,
                           int exitStatus, const std::string& text) {
    WriteJsonLine(out, WithPort(ResultObject(outcome, exitStatus, text), port), ELineKind::Final);
}

// Scripts compare these names, so a changed spelling breaks them. The return after the switch
// covers a value that matches no case.
const char* OutcomeName(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::None:
            return "none";
        case UpdateOutcome::Success:
            return "success";
        case UpdateOutcome::VerificationFailed:
            return "verification-failed";
        case UpdateOutcome::NoDevice:
            return "no-device";
        case UpdateOutcome::NoBootLoader:
            return "no-boot-loader";
        case UpdateOutcome::NoImage:
            return "no-image";
        case UpdateOutcome::NoResponse:
            return "no-response";
        case UpdateOutcome::BadImage:
            return "bad-image";
        case UpdateOutcome::Unplugged:
            return "unplugged";
        case UpdateOutcome::Interrupted:
            return "interrupted";
        case UpdateOutcome::FirmwareCurrent:
            return "firmware-current";
        case UpdateOutcome::FirmwareDiffers:
            return "firmware-differs";
        case UpdateOutcome::LeftInBootLoader:
            return "in-boot-loader";
        case UpdateOutcome::TabletHeld:
            return "tablet-held";
    }
    return "none";
}
