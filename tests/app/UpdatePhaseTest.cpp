// The two sequences of a press over the same phases: an update proves the boot loader, erases,
// programs, checks and starts; a verification proves the boot loader, checks and starts. A
// reply acts only in the phase that awaits it, so a stray answer never jumps the sequence.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "WorkflowRig.h"
#include "app/StatusTexts.h"
#include "app/UpdatePhase.h"

namespace {

using P = EUpdatePhase;

TEST(UpdatePhase, EachSequenceRunsInOrderAndNoPhaseIsSkipped) {
    struct Case {
        EPressKind kind;
        std::vector<P> sequence;
    };
    const Case sequences[] = {
        {EPressKind::Update,
         {P::Search, P::Switch, P::Connect, P::ProveBootLoader, P::Erase, P::Program, P::Check,
          P::Start, P::Ended}},
        {EPressKind::Verify,
         {P::Search, P::Switch, P::Connect, P::ProveBootLoader, P::Check, P::Start, P::Ended}},
        // Found in its boot loader: nothing to switch.
        {EPressKind::Verify, {P::Search, P::Connect, P::ProveBootLoader, P::Check, P::Ended}},
    };
    for (const Case& c : sequences) {
        for (std::size_t i = 0; i + 1 < c.sequence.size(); ++i) {
            EXPECT_TRUE(PhaseMayFollow(c.kind, c.sequence[i], c.sequence[i + 1]))
                << PhaseName(c.sequence[i]) << " -> " << PhaseName(c.sequence[i + 1]);
        }
    }
    struct Refused {
        EPressKind kind;
        P from, to;
    };
    const Refused refused[] = {
        {EPressKind::Update, P::ProveBootLoader, P::Check},  // the CRC of an unwritten flash
        {EPressKind::Update, P::Erase, P::Check},
        {EPressKind::Update, P::Program, P::Start},  // a firmware never checked is never started
        {EPressKind::Update, P::Connect, P::Erase},  // nothing erased before the boot loader spoke
        {EPressKind::Verify, P::ProveBootLoader, P::Erase},  // a verification never erases
        {EPressKind::Verify, P::Check, P::Program},
        {EPressKind::Update, P::Ended, P::Erase},  // an ended press does nothing more
        {EPressKind::Update, P::Idle, P::Connect},
        {EPressKind::Update, P::Start, P::Check},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(PhaseMayFollow(r.kind, r.from, r.to))
            << PhaseName(r.from) << " -> " << PhaseName(r.to);
    }
    // Any phase may end, and a new press may begin from any.
    for (P from : {P::Idle, P::Search, P::Connect, P::Erase, P::Check, P::Start, P::Ended}) {
        EXPECT_TRUE(PhaseMayFollow(EPressKind::Update, from, P::Ended)) << PhaseName(from);
        EXPECT_TRUE(PhaseMayFollow(EPressKind::Update, from, P::Search)) << PhaseName(from);
    }
}

// Answers that arrive in a phase that does not await them (a late duplicate, a stray frame)
// change nothing: above all, a matching CRC while the tablet is still being erased or
// programmed is no "Burn success.".
TEST(UpdatePhase, AReplyOutsideItsPhaseChangesNothing) {
    struct Case {
        const char* name;
        bool programming;  // the erase was answered; else still erasing
        std::uint32_t code;
    };
    const Case cases[] = {
        {"crc-while-erasing", false, READ_CRC},
        {"crc-while-programming", true, READ_CRC},
        {"program-while-erasing", false, PROGRAM_FLASH},
        {"erase-while-programming", true, ERASE_FLASH},
    };
    for (const Case& c : cases) {
        Rig rig({BootNode(Always)});
        rig.PressUntilErasing();
        const std::uint8_t none[2] = {};
        if (c.programming) rig.workflow.OnBootReply(ERASE_FLASH, none);
        const EUpdatePhase phase = rig.workflow.Phase();
        const std::uint32_t pending = rig.engine.PendingCommand().serial;
        const std::vector<std::string> statuses = rig.view.Of("status");

        std::uint32_t start = 0, length = 0;
        std::uint16_t crc = 0;
        (void)rig.engine.GetImageInfo(start, length, crc);
        const std::uint8_t matching[2] = {static_cast<std::uint8_t>(crc & 0xFF),
                                          static_cast<std::uint8_t>(crc >> 8)};
        rig.workflow.OnBootReply(c.code, matching);

        EXPECT_EQ(rig.workflow.Phase(), phase) << c.name;
        EXPECT_EQ(rig.workflow.Outcome(), UpdateOutcome::None) << c.name;
        EXPECT_EQ(rig.view.Of("status"), statuses) << c.name;
        EXPECT_EQ(rig.engine.PendingCommand().serial, pending) << c.name;
    }
}

// The whole of a press, phase by phase, as its debug trace would show it.
TEST(UpdatePhase, AnUpdateAndAVerificationWalkTheirSequences) {
    Rig update({BootNode(Always)});
    update.PressUntilChecking();
    EXPECT_EQ(update.workflow.Phase(), P::Check);
    EXPECT_TRUE(update.workflow.WritingTablet());

    Rig verify({BootNode(Always)});
    verify.workflow.SetVerifyOnly(true);  // found in its boot loader
    verify.PressUntilChecking();
    EXPECT_EQ(verify.workflow.Phase(), P::Check);
    EXPECT_FALSE(verify.workflow.WritingTablet());
    // Nothing was erased or programmed on the way.
    for (const Bytes& frame : verify.bus.Frames()) {
        const Bytes plain = Unescape(frame);
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(plain[0] == READ_BOOT_INFO || plain[0] == READ_CRC) << int(plain[0]);
    }
}

}  // namespace
