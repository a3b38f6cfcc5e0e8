#include "unCliRun.h"

#include "system/unConsole.h"
#include "system/unInOutError.h"
#include "system/unInterrupt.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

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

// Why an input was passed over, in the words the system's own tools use.
std::string SkipReason(const TSkippedInput& input) {
    switch (input.Code) {
    case ioc::FileNotFound:
    case ioc::PathNotFound:
        return std::strerror(ENOENT);
    case ioc::TooManyOpenFiles:
        return std::strerror(EMFILE);
    case ioc::AccessDenied: {
        std::error_code ignored;
        return std::strerror(std::filesystem::is_directory(input.Path, ignored) ? EISDIR : EACCES);
    }
    case ioc::SharingViolation:
        return "in use by another program";
    case ioc::NameTooLong:
        return std::strerror(ENAMETOOLONG);
    default:
        if (input.Code > ioc::SystemErrorBase) {
            return std::strerror(input.Code - ioc::SystemErrorBase);
        }
        return "I/O error " + std::to_string(input.Code);
    }
}

} // namespace

TCliRun::TCliRun()
    : FGate([this](std::function<void()> call) { FLoop.Post(std::move(call)); }),
      FProgressLine(IsTerminal(TStandardStream::ssErrors)),
      FStart(std::chrono::steady_clock::now()) {}

int TCliRun::Execute(const TCliOptions& options) {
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
    // The tool keeps the job rather than letting it release itself: once its thread body has
    // ended, deleting it joins the thread, so nothing of the job's thread is left running when
    // the process's own clean-up begins.
    if (!TThread::WaitForAll(ReleaseTimeout)) {
        // The job still runs: leave without the process's clean-up, which it might still use.
        std::fflush(stderr);
        LeaveAtOnce(FExitStatus);
    }
    job.reset();
    return FExitStatus;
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
            DrawProgress(job.Progress.load(std::memory_order_relaxed));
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

void TCliRun::JobFinished(const TWexlin& sender, std::int64_t count) {
    FFinished = true;
    const bool aborted = sender.Aborted.load(std::memory_order_relaxed);
    ReportSkipped(sender);
    if (aborted) {
        FExitStatus = esAborted;
    } else {
        FExitStatus = sender.SkippedInputs.empty() ? esFinished : esSkipped;
    }
    Report(aborted ? AbortedText : RemovedText(count));
}

void TCliRun::JobError(const TWexlin& sender, const std::string& message) {
    FFinished = true;
    // A run that the user stopped counts as aborted, whatever its last words.
    FExitStatus = sender.Aborted.load(std::memory_order_relaxed) ? esAborted : esFailed;
    ReportSkipped(sender);
    if (sender.TemporaryFailureCode == ioc::TooManyOpenFiles) {
        Report("wexlin-cli: sorted runs in " + sender.TemporaryFolder +
               ": too many open files; the limit on open files leaves room for too few");
    }
    Report(message);
}

// A shell user learns of every input that did not count in full, and why.
void TCliRun::ReportSkipped(const TWexlin& job) {
    for (const TSkippedInput& input : job.SkippedInputs) {
        const std::string name = input.Path.empty() ? "-" : input.Path;
        Report("wexlin-cli: skipped " + name + ": " + SkipReason(input));
    }
}

void TCliRun::Report(const std::string& line) {
    FProgressLine.Clear();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void TCliRun::DrawProgress(std::int64_t done) {
    if (FProgressLine.Enabled() && !FPhase.empty()) {
        FProgressLine.Draw(FormatProgress(
            FPhase, done, FMaximum, std::chrono::steady_clock::now() - FStart, TerminalWidth()));
    }
}
