#include "app/UpdatePhase.h"

const char* PhaseName(EUpdatePhase phase) {
    switch (phase) {
        case EUpdatePhase::Idle:
            return "idle";
        case EUpdatePhase::Search:
            return "search";
        case EUpdatePhase::Switch:
            return "switch";
        case EUpdatePhase::Connect:
            return "connect";
        case EUpdatePhase::ProveBootLoader:
            return "prove-boot-loader";
        case EUpdatePhase::Erase:
            return "erase";
        case EUpdatePhase::Program:
            return "program";
        case EUpdatePhase::Check:
            return "check";
        case EUpdatePhase::Start:
            return "start";
        case EUpdatePhase::Ended:
            return "ended";
    }
    return "other";
}

bool PhaseMayFollow(EPressKind kind, EUpdatePhase from, EUpdatePhase to) {
    using P = EUpdatePhase;
    if (to == P::Search || to == P::Ended) return true;
    const bool update = kind == EPressKind::Update;
    switch (from) {
        case P::Search:
            // A verification of a tablet found in its boot loader connects without a switch.
            return to == P::Switch || to == P::Connect;
        case P::Switch:
            return to == P::Connect;
        case P::Connect:
            return to == P::ProveBootLoader;
        case P::ProveBootLoader:
            // The interface left before its boot loader answered: it was the firmware's, on its
            // way out, and connecting goes on.
            return to == P::Connect || (update ? to == P::Erase : to == P::Check);
        case P::Erase:
            return update && to == P::Program;
        case P::Program:
            return update && to == P::Check;
        case P::Check:
            return to == P::Start;
        case P::Idle:
        case P::Start:
        case P::Ended:
            break;
    }
    return false;
}
