// mendrix-soak: complete headless updates of the virtual tablet under random faults, each
// judged (SoakVerdict.h), and after every failure a fault-free second run on the same tablet
// that must finish the update. About one run in four puts 2 to 4 tablets on the bus and updates
// them all at once (--all), each with faults of its own or none, each judged by its own flash.
// About one run of a tablet in ten writes an image file of every kind of record the program
// accepts (judged against that image's flash), and one in ten an image whose bytes the CRC could
// not all prove, which must be refused before the tablet is touched.
//
// Usage: mendrix-soak --program PATH [--count N] [--seed S] [--jobs J] [--work DIR]
// Prints one line per run and a summary; exit status 0 only when no run broke a rule.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ProductConfig.h"
#include "tests/app/ImageFlash.h"
#include "tests/app/ProofImages.h"
#include "tests/soak/FaultPlan.h"
#include "tests/soak/SoakRun.h"
#include "tests/soak/SoakVerdict.h"

namespace {

struct COptions {
    std::string program;
    std::uint32_t count = 100;
    std::uint64_t seed = 1;
    unsigned jobs = 2;
    std::string work = "/tmp";
};

bool ParseOptions(int argc, char** argv, COptions& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--program")
            options.program = value;
        else if (name == "--count")
            options.count = static_cast<std::uint32_t>(std::stoul(value));
        else if (name == "--seed")
            options.seed = std::stoull(value);
        else if (name == "--jobs")
            options.jobs = static_cast<unsigned>(std::stoul(value));
        else if (name == "--work")
            options.work = value;
        else
            return false;
    }
    return argc % 2 == 1 && !options.program.empty() && options.jobs > 0;
}

const char* HazardName(ESoakHazard hazard) {
    switch (hazard) {
        case ESoakHazard::ClosedPipe:
            return ", closed output pipe";
        case ESoakHazard::EarlyQuit:
            return ", early SIGQUIT";
        case ESoakHazard::QuitWhileBurning:
            return ", SIGQUIT while burning";
        case ESoakHazard::StalledReader:
            return ", stalled reader";
        case ESoakHazard::UnwritableStateFolder:
            return ", state folder unwritable";
        case ESoakHazard::None:
            break;
    }
    return "";
}

// The image files a run of one tablet may be given instead of the built-in image.
struct CImageFiles {
    std::string accepted;  // every kind of record the program accepts
    std::vector<std::uint8_t> acceptedFlash;
    std::vector<std::string> unproven;  // images the program must refuse

    // Writes them into `folder`; false (and says why) when one cannot be written or read back.
    bool Write(const std::string& folder) {
        const std::string base = folder + "/mendrix-soak-" + std::to_string(getpid()) + "-";
        accepted = base + "accepted.hex";
        if (!proof_images::WriteImageFile(accepted, proof_images::EveryAcceptedRecord())) {
            std::fprintf(stderr, "mendrix-soak: cannot write %s\n", accepted.c_str());
            return false;
        }
        acceptedFlash = FileImageFlash(accepted);
        for (const proof_images::CUnprovenImage& image : proof_images::UnprovenImages()) {
            unproven.push_back(base + image.name + ".hex");
            if (!proof_images::WriteImageFile(unproven.back(), image.lines)) return false;
        }
        return !acceptedFlash.empty();
    }

    void Remove() const {
        std::remove(accepted.c_str());
        for (const std::string& path : unproven) std::remove(path.c_str());
    }
};

class CSoak {
public:
    CSoak(const COptions& options, std::vector<std::uint8_t> image, CImageFiles files)
        : m_options(options), m_image(std::move(image)), m_files(std::move(files)) {}

    void Worker(unsigned job) {
        const std::string base = m_options.work + "/mendrix-soak-" + std::to_string(getpid()) +
                                 "-" + std::to_string(job);
        const std::string state = base + ".state";
        const std::string trace = base + ".trace";
        for (std::uint32_t run = m_next++; run < m_options.count; run = m_next++) {
            const CSoakPlan plan = DrawSoakPlan(m_options.seed, run);
            RemoveStates(state);  // fresh tablets for every run
            if (plan.Several()) {
                SeveralTablets(run, plan, state, trace);
            } else {
                OneTablet(run, plan.tablet[0], state, trace);
            }
        }
        RemoveStates(state);
        std::remove(trace.c_str());
    }

    int Summary() const {
        std::printf(
            "=== %u faulted updates (%u of them of several tablets at once), seed %llu; "
            "endings:",
            m_options.count, m_severalRuns, static_cast<unsigned long long>(m_options.seed));
        for (const auto& [exit, count] : m_exits) std::printf(" exit %d: %u", exit, count);
        std::printf("\n");
        const ESoakFinding kinds[] = {ESoakFinding::FalseSuccess, ESoakFinding::Unrecoverable,
                                      ESoakFinding::Hang, ESoakFinding::Crash,
                                      ESoakFinding::WrongEnding};
        for (ESoakFinding kind : kinds) {
            const auto found = m_findings.find(kind);
            std::printf("  %s: %u\n", FindingName(kind),
                        found == m_findings.end() ? 0 : found->second);
        }
        std::printf("%u passed, %u failed\n", m_options.count - m_badRuns, m_badRuns);
        return m_badRuns == 0 ? 0 : 1;
    }

private:
    static constexpr std::uint32_t kMostTablets = 4;

    static void RemoveStates(const std::string& state) {
        std::remove(state.c_str());
        for (std::uint32_t k = 1; k <= kMostTablets; ++k)
            std::remove((state + "." + std::to_string(k)).c_str());
    }

    static void Merge(CSoakVerdict& verdict, const CSoakVerdict& more) {
        verdict.findings.insert(verdict.findings.end(), more.findings.begin(), more.findings.end());
        verdict.reasons.insert(verdict.reasons.end(), more.reasons.begin(), more.reasons.end());
    }

    // "(1-1: 0, 1-2: 10)": each tablet's exit status from its result; "?" when none came.
    static std::string TabletExits(const CBusRun& run) {
        std::string text = " (";
        for (std::size_t k = 0; k < run.tablets.size(); ++k) {
            const CTabletEnd& tablet = run.tablets[k];
            text += (k == 0 ? "" : ", ") + PortOf(static_cast<std::uint32_t>(k + 1)) + ": " +
                    (tablet.resultSeen ? std::to_string(tablet.exit) : std::string("?"));
        }
        return text + ")";
    }

    // Which image run `run` writes: 0 the built-in one, 1 the accepted image file, 2 + k the k-th
    // unproven one.
    std::size_t ImageChoice(std::uint32_t run) const {
        // splitmix64 of the seed and the run: neighbouring runs draw apart.
        std::uint64_t draw = m_options.seed + (run + 1) * 0x9E3779B97F4A7C15ull;
        draw = (draw ^ (draw >> 30)) * 0xBF58476D1CE4E5B9ull;
        draw = (draw ^ (draw >> 27)) * 0x94D049BB133111EBull;
        draw ^= draw >> 31;
        switch (draw % 10) {
            case 0:
                return 1;
            case 1:
                return 2 + (draw / 10) % m_files.unproven.size();
            default:
                return 0;
        }
    }

    void OneTablet(std::uint32_t run, const CFaultPlan& plan, const std::string& state,
                   const std::string& trace) {
        const std::size_t choice = ImageChoice(run);
        const std::string imageFile = choice == 0   ? std::string()
                                      : choice == 1 ? m_files.accepted
                                                    : m_files.unproven[choice - 2];
        const std::vector<std::uint8_t>& image = choice == 1 ? m_files.acceptedFlash : m_image;
        // An unproven image is refused before the tablet's faults or the run's hazards matter:
        // it runs without a hazard, so that only the refusal is judged.
        const bool unproven = choice >= 2;
        const CSoakRun first =
            RunProgram(m_options.program, plan.options, state, trace, image,
                       unproven ? ESoakHazard::None : plan.hazard, unproven ? 0 : plan.stallMs,
                       imageFile);
        CSoakVerdict verdict =
            unproven ? JudgeUnprovenImageRun(first) : JudgeFaultedRun(plan, first);
        std::string line = "run " + std::to_string(run) + ", 1 tablet [" + plan.options +
                           (unproven ? "" : HazardName(plan.hazard) + Stall(plan.stallMs)) + "]" +
                           (imageFile.empty() ? "" : " --image " + imageFile) + " exit " +
                           std::to_string(first.exit) + " (" + Seconds(first.seconds) + ")";
        if (first.exit != 0) {
            const CSoakRun second =
                RunProgram(m_options.program, "boot_delay_ms=0", state, trace, image,
                           ESoakHazard::None, 0, unproven ? std::string() : imageFile);
            Merge(verdict, JudgeRecoveryRun(second));
            line +=
                ", then exit " + std::to_string(second.exit) + " (" + Seconds(second.seconds) + ")";
        }
        Record(first.exit, false, line, verdict);
    }

    // All tablets at once (--all), each with its own faults or none; after a failure a
    // fault-free run over the same tablets.
    void SeveralTablets(std::uint32_t run, const CSoakPlan& plan, const std::string& state,
                        const std::string& trace) {
        const auto count = static_cast<std::uint32_t>(plan.tablet.size());
        const CBusRun first = RunAll(m_options.program, plan.options, count, state, trace, m_image,
                                     plan.hazard, plan.stallMs);
        CSoakVerdict verdict = JudgeFaultedBusRun(plan, first);
        std::string line = "run " + std::to_string(run) + ", " + std::to_string(count) +
                           " tablets [" + plan.options + HazardName(plan.hazard) +
                           Stall(plan.stallMs) + "] exit " + std::to_string(first.exit) +
                           TabletExits(first) + " (" + Seconds(first.seconds) + ")";
        if (first.exit != 0) {
            const CBusRun second =
                RunAll(m_options.program, "tablets=" + std::to_string(count) + ",boot_delay_ms=0",
                       count, state, trace, m_image);
            Merge(verdict, JudgeRecoveryBusRun(second));
            line += ", then exit " + std::to_string(second.exit) + TabletExits(second) + " (" +
                    Seconds(second.seconds) + ")";
        }
        Record(first.exit, true, line, verdict);
    }

    // " 12.3 s": how long a stalled reader did not read; "" for none.
    static std::string Stall(std::uint32_t ms) {
        return ms == 0 ? std::string() : " " + Seconds(ms / 1000.0);
    }

    static std::string Seconds(double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s", s);
        return text;
    }

    void Record(int exit, bool several, const std::string& line, const CSoakVerdict& verdict) {
        std::lock_guard lock(m_mutex);
        ++m_exits[exit];
        if (several) ++m_severalRuns;
        std::printf("%s%s\n", line.c_str(), verdict.findings.empty() ? " ok" : " BROKEN");
        for (const std::string& reason : verdict.reasons) std::printf("    %s\n", reason.c_str());
        for (ESoakFinding finding : verdict.findings) ++m_findings[finding];
        if (!verdict.findings.empty()) ++m_badRuns;
        std::fflush(stdout);
    }

    const COptions m_options;
    const std::vector<std::uint8_t> m_image;
    const CImageFiles m_files;
    std::atomic<std::uint32_t> m_next{0};
    std::mutex m_mutex;
    std::map<int, std::uint32_t> m_exits;
    std::map<ESoakFinding, std::uint32_t> m_findings;
    std::uint32_t m_badRuns = 0;
    std::uint32_t m_severalRuns = 0;
};

}  // namespace

int main(int argc, char** argv) {
    COptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: mendrix-soak --program PATH [--count N] [--seed S] [--jobs J] "
                     "[--work DIR]\n");
        return 2;
    }
    // The flash the configured tablet model's image must leave, from the library the program
    // itself loads (beside it).
    std::vector<std::uint8_t> image = ConfiguredImageFlash(
        options.program.substr(0, options.program.rfind('/') + 1) + kConfigFileName);
    if (image.empty()) {
        std::fprintf(stderr, "mendrix-soak: no whole firmware image for the configured tablet\n");
        return 2;
    }
    CImageFiles files;
    if (!files.Write(options.work)) {
        std::fprintf(stderr, "mendrix-soak: the test images cannot be written in %s\n",
                     options.work.c_str());
        files.Remove();
        return 2;
    }
    CSoak soak(options, std::move(image), files);
    std::vector<std::thread> jobs;
    for (unsigned job = 0; job < options.jobs; ++job)
        jobs.emplace_back([&soak, job] { soak.Worker(job); });
    for (std::thread& job : jobs) job.join();
    files.Remove();
    return soak.Summary();
}
