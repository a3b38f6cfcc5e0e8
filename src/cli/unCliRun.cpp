#include "unCliRun.h"

#include "job/unRunReport.h"
#include "system/unConsole.h"
#include "system/unInOutError.h"
#include "system/unInterrupt.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

const std::string AbortingText = "aborting...";
const std::string AbortedText = "Aborted by user";
const std::string EndedSilentlyText = "Unexpected failure.";

constexpr auto ProgressInterval = std::chrono::milliseconds(500);
// How long the tool gives the job's thread body to end after the result before it leaves.
constexpr auto ReleaseTimeout = std::chrono::seconds(60);

const std::string MemoryRaisedText =
    "wexlin-cli: memory size raised to " + std::to_string(MinMemorySize >> 10) + " KiB, the least";

std::string RemovedText(std::int64_t count) {
    return std::to_string(static_cast<std::uint64_t>(count)) + " Duplicate(s) removed";
}

std::string ExcludedText(std::uint64_t count) {
    return std::to_string(count) + " line(s) excluded";
}

// What each of the group rules left out or did, one line each, after the duplicates removed.
std::vector<std::string> GroupRuleTexts(const TWexlin& job) {
    const TGroupRules& rules = job.GroupRules;
    std::vector<std::string> texts;
    if (rules.MinLength > 0 || rules.MaxLength != std::numeric_limits<std::size_t>::max()) {
        texts.push_back(std::to_string(job.OutsideLengthLines) +
                        " line(s) outside the length limits");
    }
    if (rules.CountRule == crRepeated) {
        texts.push_back(std::to_string(job.LeftByCountLines) + " single line(s) left out");
    } else if (rules.CountRule == crOnce) {
        texts.push_back(std::to_string(job.LeftByCountLines) + " repeated line(s) left out");
    }
    if (rules.WriteCounts) {
        texts.push_back(std::to_string(job.WrittenLines) +
                        (rules.ByCount ? " line(s) written by count" : " line(s) counted"));
    }
    if (job.KeepOrder && !rules.ByCount) {
        texts.push_back(std::to_string(job.WrittenLines) + " line(s) in input order");
    }
    return texts;
}

} // namespace

TCliRun::TCliRun()
    : FGate([this](std::function<void()> call) { FLoop.Post(std::move(call)); }),
      FProgressLine(IsTerminal(TStandardStream::ssErrors)),
      FStart(std::chrono::steady_clock::now()) {}

void TCliRun::Execute(const TCliOptions& options) {
    // Output lines written to the same terminal would run into the progress line.
    if (options.OutputFile.empty() && IsTerminal(TStandardStream::ssOutput)) {
        FProgressLine = TProgressLine(false);
    }
    InstallInterruptHandlers(FLoop.WakeUp());
    auto job = std::make_unique<TWexlin>();
    job->InputFiles = options.InputFiles;
    job->OutputFile = options.OutputFile;
    job->OutputMode = options.OutputMode;
    job->CaseSensitive = options.CaseSensitive;
    job->ExcludeFiles = options.ExcludeFiles;
    job->LineBreak = options.LineBreak;
    job->ReleaseLinesAtEnd = false;
    job->GroupRules = options.GroupRules;
    job->KeepOrder = options.KeepOrder;
    if (options.MemoryBudget) {
        job->MemoryBudget = *options.MemoryBudget;
    }
    if (options.MemoryBudgetRaised) {
        Report(MemoryRaisedText);
    }
    if (options.TemporaryFolder) {
        job->TemporaryFolder = *options.TemporaryFolder;
    }
    job->OnMaxProgress = [this](TWexlin&, std::int64_t value) { JobMaxProgress(value); };
    job->OnStatus = [this](TWexlin&, const std::string& text) { JobStatus(text); };
    job->OnFinished = [this](TWexlin& sender, std::int64_t count) { JobFinished(sender, count); };
    job->OnError = [this](TWexlin& sender, const std::string& message) {
        JobError(sender, message);
    };
    job->SetSynchronizer([this](const std::function<void()>& call) { FGate.Deliver(call); });
    FStart = std::chrono::steady_clock::now();
    {
        const TBlockedInterrupts blocked;
        job->Start();
    }
    WaitForResult(*job);
    FGate.Close();
    // The tool keeps the job rather than letting it release itself, and waits for its thread
    // body to end, so nothing of the job's thread is left running when the process ends. The
    // job leaves its lines in memory: the process ends at once and gives all of it back whole,
    // as freeing them piece by piece (and the clean-up of a process about to end) would only
    // keep the caller waiting after the last line is written.
    if (TThread::WaitForAll(ReleaseTimeout)) {
        job->WaitFor();
    }
    std::fflush(nullptr);
    LeaveAtOnce(FExitStatus);
}

void TCliRun::WaitForResult(TWexlin& job) noexcept {
    auto nextTick = FStart + ProgressInterval;
    for (;;) {
        FLoop.RunUntil(nextTick);
        if (FFinished) {
            return;
        }
        if (TThread::WaitForAll(std::chrono::milliseconds(0))) {
            // The thread body ended without a final notification.
            Report(EndedSilentlyText);
            FExitStatus = esFailed;
            return;
        }
        if (InterruptRequested() && !FAbortRequested) {
            FAbortRequested = true;
            job.Aborted.store(true, std::memory_order_relaxed);
            Report(AbortingText);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            DrawProgress(job);
            // Ticks missed while the main thread was busy are not made up.
            while (nextTick <= now) {
                nextTick += ProgressInterval;
            }
        }
    }
}

void TCliRun::JobMaxProgress(std::int64_t value) {
    FMaximum = value;
}

void TCliRun::JobStatus(const std::string& text) {
    FPhase = text;
    Report(text);
}

// The job decides whether an abort came in time: one that meets the output as it takes the
// run's lines for good is too late, and the run reports what is on the disk.
void TCliRun::JobFinished(const TWexlin& sender, std::int64_t count) {
    FFinished = true;
    const bool aborted = sender.WasAborted();
    ReportInputs(sender);
    if (aborted) {
        FExitStatus = esAborted;
    } else {
        // Lines appended behind a marker are on the disk but lost to readers that stop there:
        // finished, but not as the user meant.
        FExitStatus =
            sender.SkippedInputs.empty() && sender.CutInputs.empty() && !sender.AppendedBehindMarker
                ? esFinished
                : esSkipped;
        if (const std::string line = AppendedBehindMarkerLine(sender); !line.empty()) {
            Report("wexlin-cli: " + line);
        }
    }
    Report(aborted ? AbortedText : RemovedText(count));
    if (!aborted && !sender.ExcludeFiles.empty()) {
        Report(ExcludedText(sender.ExcludedLines));
    }
    if (!aborted) {
        for (const std::string& text : GroupRuleTexts(sender)) {
            Report(text);
        }
    }
}

void TCliRun::JobError(const TWexlin& sender, const std::string& message) {
    FFinished = true;
    // A run that the user stopped counts as aborted, whatever its last words.
    FExitStatus = sender.WasAborted() ? esAborted : esFailed;
    ReportInputs(sender);
    for (const std::string& line : FailureReportLines(sender)) {
        Report("wexlin-cli: " + line);
    }
    Report(message);
}

// A shell user learns of every input that did not count in full, and why.
void TCliRun::ReportInputs(const TWexlin& job) {
    for (const std::string& line : InputReportLines(job)) {
        Report("wexlin-cli: " + line);
    }
}

void TCliRun::Report(const std::string& line) {
    FProgressLine.Clear();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Loading counts the bytes loaded, as the window's bar does, so that one large input shows
// movement too; by the files where no input has a size yet.
void TCliRun::DrawProgress(const TWexlin& job) {
    if (!FProgressLine.Enabled() || FPhase.empty()) {
        return;
    }
    std::int64_t done = job.Progress.load(std::memory_order_relaxed);
    std::int64_t maximum = FMaximum;
    const std::int64_t toLoad = job.BytesToLoad.load(std::memory_order_relaxed);
    if (job.Phase.load(std::memory_order_relaxed) == rpLoading && toLoad > 0) {
        done = job.LoadedBytes.load(std::memory_order_relaxed);
        maximum = toLoad;
    }
    FProgressLine.Draw(FormatProgress(FPhase, done, maximum,
                                      std::chrono::steady_clock::now() - FStart, TerminalWidth()));
}
