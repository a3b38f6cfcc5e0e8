#include "unMainRules.h"

#include "job/unRunReport.h"
#include "system/unFileNames.h"
#include "system/unSystemFile.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

const std::string ReportCaption = "Wexlin";
const std::string LineBreak = "\r\n";

std::string RemovedText(std::int64_t count) {
    return std::to_string(static_cast<std::uint64_t>(count)) + " Duplicate(s) removed";
}

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return text;
}

} // namespace

std::string GroupedCount(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

std::string DurationText(std::chrono::milliseconds taken) {
    const auto ms = std::max<std::int64_t>(taken.count(), 0);
    if (ms < 60'000) {
        const auto tenths = (ms + 50) / 100;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    const auto seconds = (ms + 500) / 1000;
    std::string text = std::to_string(seconds % 60) + " s";
    const auto minutes = seconds / 60;
    text = std::to_string(minutes % 60) + " min " + text;
    if (minutes >= 60) {
        text = std::to_string(minutes / 60) + " h " + text;
    }
    return text;
}

std::string ProgramFolder(const std::string& programFile) {
    const auto end = std::find_if(programFile.rbegin(), programFile.rend(), IsSeparator);
    return std::string(programFile.begin(), end.base());
}

std::string DefaultOutputPath(const std::string& programFolder, bool programFolderIsUsers,
                              const std::string& fallbackFolder) {
    if (programFolderIsUsers) {
        return programFolder + wt::OutputFileName;
    }
    std::string folder = fallbackFolder;
    if (folder.empty() || !IsSeparator(folder.back())) {
#ifdef _WIN32
        folder += '\\';
#else
        folder += '/';
#endif
    }
    return folder + wt::OutputFileName;
}

TMainRules::TMainRules(TMainView& view, TSyncGate::TPoster poster)
    : FView(view), FGate(std::make_shared<TSyncGate>(std::move(poster))) {}

TMainRules::~TMainRules() {
    Close();
}

void TMainRules::Close() noexcept {
    // The abort comes first: until the gate closes, the job cannot pass its final notification.
    if (FJob != nullptr) {
        FJob->Aborted.store(true, std::memory_order_relaxed);
        FJob = nullptr;
    }
    FGate->Close();
}

// ---- the input list

bool TMainRules::IsListed(const std::string& path) const {
    return std::any_of(FInputFiles.begin(), FInputFiles.end(),
                       [&](const TInputEntry& entry) { return SameFileName(entry.Path, path); });
}

void TMainRules::AddInputFiles(const std::vector<std::string>& paths) {
    AppendNew(paths, false);
}

void TMainRules::DropInputFiles(const std::vector<std::string>& paths) {
    AppendNew(paths, true);
}

// Each test sees the entries appended before it in the same batch. As with a deletion, the view
// takes the new rows before the marks change, so that it has a row for each entry then.
void TMainRules::AppendNew(const std::vector<std::string>& paths, bool existingOnly) {
    const std::size_t first = FInputFiles.size();
    for (const std::string& path : paths) {
        if ((!existingOnly || IsExistingFile(path)) && !IsListed(path)) {
            FInputFiles.push_back({path, imNone, {}});
        }
    }
    if (FInputFiles.size() > first) {
        FView.InputFilesAppended(first);
        ClearMarks();
    }
    UpdateCounter();
}

void TMainRules::DeleteInputFiles(const std::vector<std::size_t>& selectedRows) {
    std::vector<std::size_t> rows = selectedRows;
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](std::size_t row) { return row >= FInputFiles.size(); });
    for (const std::size_t row : rows) {
        FInputFiles.erase(FInputFiles.begin() + static_cast<std::ptrdiff_t>(row));
    }
    // The view takes the rows away before the marks change: a view that shows the marks anew
    // then has a row for each entry, the same one.
    if (!rows.empty()) {
        FView.InputFilesRemoved(rows);
        ClearMarks();
    }
    UpdateCounter();
}

void TMainRules::ClearInputFiles() {
    const bool changed = !FInputFiles.empty();
    FInputFiles.clear();
    if (changed) {
        FView.InputFilesCleared();
    }
    UpdateCounter();
}

TMenuState TMainRules::MenuState(std::size_t selectedCount) const noexcept {
    const bool idle = !Running();
    return {idle, idle && selectedCount > 0, idle && !FInputFiles.empty()};
}

// The marks tell of the last run's inputs only while the list holds what that run read.
void TMainRules::ClearMarks() {
    bool any = false;
    for (TInputEntry& entry : FInputFiles) {
        any = any || entry.Mark != imNone;
        entry.Mark = imNone;
        entry.Reason.clear();
    }
    if (any) {
        FView.InputMarksChanged();
    }
}

void TMainRules::UpdateCounter() {
    FView.ShowCounter(std::to_string(FInputFiles.size()));
}

// ---- the run

void TMainRules::CreateClicked() {
    switch (FState) {
    case rsIdle:
        StartRun();
        break;
    case rsRunning:
        AbortRun();
        break;
    case rsAborting:
        break; // the button takes no clicks until the run ends
    }
}

void TMainRules::KeyPressed(TWindowKey key) {
    switch (key) {
    case wkCreate:
        if (FState == rsIdle) {
            StartRun();
        }
        break;
    case wkAbort:
        if (FState == rsRunning) {
            AbortRun();
        }
        break;
    case wkAbout:
        AboutClicked();
        break;
    }
}

void TMainRules::AboutClicked() {
    FView.ShowAbout();
}

std::string TMainRules::AboutText(const std::string& caption) {
    return caption + LineBreak + "Made by the Wexlin project" + LineBreak + LineBreak +
           "Contact:" + LineBreak + "E-mail: wexlin@example.org" + LineBreak +
           "Messenger: 000000000";
}

std::string TMainRules::ButtonTip(const std::string& caption, const std::string& keyName) {
    return caption + " (" + keyName + ")";
}

void TMainRules::StartRun() {
    if (FInputFiles.empty()) {
        FView.ShowWarning(wt::WarningCaption, wt::NoInput);
        return;
    }
    const TRunSettings settings = FView.RunSettings();
    ClearMarks();
    auto job = std::make_unique<TWexlin>();
    for (const TInputEntry& entry : FInputFiles) {
        job->InputFiles.push_back(entry.Path);
    }
    job->OutputFile = settings.OutputFile;
    job->OutputMode = settings.OutputMode;
    job->CaseSensitive = settings.CaseSensitive;
    job->SetFreeOnTerminate(true);
    job->OnMaxProgress = [this](TWexlin& sender, std::int64_t value) {
        JobMaxProgress(sender, value);
    };
    job->OnStatus = [this](TWexlin& sender, const std::string& text) { JobStatus(sender, text); };
    job->OnFinished = [this](TWexlin& sender, std::int64_t count) { JobFinished(sender, count); };
    job->OnError = [this](TWexlin& sender, const std::string& message) {
        JobError(sender, message);
    };
    job->SetSynchronizer(
        [gate = FGate](const std::function<void()>& call) { gate->Deliver(call); });
    FState = rsRunning;
    ShowControls();
    FStarted = std::chrono::steady_clock::now();
    try {
        job->Start();
    } catch (...) {
        ReturnToIdle(); // no thread for the job: the window is ready for another try
        throw;
    }
    FJob = job.release(); // from here on the job owns itself
}

void TMainRules::AbortRun() {
    if (FJob == nullptr) {
        return;
    }
    FJob->Aborted.store(true, std::memory_order_relaxed);
    FState = rsAborting;
    ShowStatusText(wt::Aborting);
    ShowControls();
}

void TMainRules::ShowControls() {
    TRunControls controls;
    controls.State = FState;
    const bool idle = FState == rsIdle;
    controls.ButtonCaption = idle ? wt::Create : wt::Abort;
    controls.Glyph = idle ? bgCreate : bgAbort;
    controls.ButtonEnabled = FState != rsAborting;
    controls.PanelEnabled = idle;
    controls.TimerOn = !idle;
    controls.Key = idle ? wkCreate : wkAbort;
    FView.ShowRunControls(controls);
}

void TMainRules::ShowStatusText(const std::string& text) {
    FStatus = {text, text};
    FView.ShowStatus(FStatus);
}

void TMainRules::ReturnToIdle() {
    FState = rsIdle;
    FJob = nullptr;
    FBar.Position = 0;
    FBar.Busy = false;
    FView.ShowProgress(FBar);
    ShowControls();
}

void TMainRules::TimerTick() {
    // A tick that comes after the final notification does not touch the job.
    if (FState == rsIdle || FJob == nullptr) {
        return;
    }
    FollowJob(*FJob);
}

// Loading moves the bar by the bytes loaded, so that one large input shows movement too (by
// the files where no input has a size yet); sorting shows the busy style, as its work has no
// count; writing counts the lines handled. The maximum of loading grows while inputs without a
// size are read.
void TMainRules::FollowJob(const TWexlin& job) {
    const TRunPhase phase = job.Phase.load(std::memory_order_relaxed);
    FBar.Busy = phase == rpSorting;
    const std::int64_t toLoad = job.BytesToLoad.load(std::memory_order_relaxed);
    if (phase == rpLoading && toLoad > 0) {
        const TProgressScale scale(toLoad);
        FBar.Maximum = scale.Maximum();
        FBar.Position = scale.Position(job.LoadedBytes.load(std::memory_order_relaxed));
    } else {
        FBar.Maximum = FScale.Maximum();
        FBar.Position = FScale.Position(job.Progress.load(std::memory_order_relaxed));
    }
    FView.ShowProgress(FBar);
}

// A bar whose range is empty draws a busy animation, and would go on drawing it after the run:
// the maximum of 0 that a table of one line announces becomes a range of one, which the last
// position fills as any other run's does. Billions of lines are scaled down to fit.
void TMainRules::JobMaxProgress(const TWexlin& sender, std::int64_t value) {
    FScale = TProgressScale(value);
    FollowJob(sender);
}

void TMainRules::JobStatus(const TWexlin& sender, const std::string& text) {
    ShowStatusText(text);
    FollowJob(sender);
}

// "Aborted by user" only for a run that gave up on the abort: one that came as the output took
// the run's lines for good was too late, and the status line says what is on the disk.
void TMainRules::JobFinished(TWexlin& sender, std::int64_t count) {
    const bool aborted = sender.WasAborted();
    std::vector<std::string> details{aborted ? std::string(wt::Aborted) : RemovedText(count)};
    if (!aborted) {
        details.push_back("Lines written: " + GroupedCount(sender.WrittenLines));
        details.push_back("Duplicates removed: " + GroupedCount(static_cast<std::uint64_t>(
                                                       std::max<std::int64_t>(count, 0))));
    }
    std::vector<std::string> trouble = InputReportLines(sender);
    if (const std::string line = AppendedBehindMarkerLine(sender); !line.empty()) {
        trouble.push_back(line);
    }
    EndRun(sender, std::move(details), trouble, !trouble.empty());
}

void TMainRules::JobError(TWexlin& sender, const std::string& message) {
    std::vector<std::string> trouble = InputReportLines(sender);
    for (std::string& line : FailureReportLines(sender)) {
        trouble.push_back(std::move(line));
    }
    EndRun(sender, {message}, trouble, true);
}

// The window is idle again before it tells the run's outcome: the status line, and where
// something went wrong (the run failed, or read an input not in full), the marks of the inputs
// concerned and the report, which also shows whole a message cut in a narrow status line.
void TMainRules::EndRun(const TWexlin& job, std::vector<std::string> details,
                        const std::vector<std::string>& trouble, bool report) {
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - FStarted);
    ReturnToIdle();
    details.push_back("Time taken: " + DurationText(taken));
    details.insert(details.end(), trouble.begin(), trouble.end());
    FStatus = {details.front(), Joined(details)};
    FView.ShowStatus(FStatus);
    MarkInputs(job);
    if (report) {
        FView.ShowReport({ReportCaption, details});
    }
}

// The job names the inputs as the list gave them; an entry dropped on the list during the run
// may have the same name, and is marked as well, as it names the same file.
void TMainRules::MarkInputs(const TWexlin& job) {
    bool any = false;
    const auto mark = [&](const std::string& path, TInputMark kind, const std::string& reason) {
        for (TInputEntry& entry : FInputFiles) {
            if (entry.Path == path) {
                entry.Mark = kind;
                entry.Reason = reason;
                any = true;
            }
        }
    };
    for (const TSkippedInput& input : job.SkippedInputs) {
        mark(input.Path, imSkipped, "skipped: " + FailureReasonOf(input));
    }
    // A member of an archive (ARCHIVE:MEMBER) marks the archive's entry, and says which member:
    // the first member skipped, else the first one cut short, as a skipped input outweighs a cut
    // one.
    const auto weight = [](TInputMark kind) { return kind == imSkipped ? 2 : kind == imCut; };
    const auto markArchive = [&](const std::string& path, TInputMark kind,
                                 const std::string& prefix, const std::string& reason) {
        for (TInputEntry& entry : FInputFiles) {
            if (path.size() > entry.Path.size() + 1 && path.starts_with(entry.Path) &&
                path[entry.Path.size()] == ':' && weight(entry.Mark) < weight(kind)) {
                entry.Mark = kind;
                entry.Reason = prefix + path.substr(entry.Path.size() + 1) + ": " + reason;
                any = true;
            }
        }
    };
    for (const TSkippedInput& input : job.SkippedInputs) {
        markArchive(input.Path, imSkipped, "skipped ", FailureReasonOf(input));
    }
    for (const TCutInput& input : job.CutInputs) {
        mark(input.Path, imCut, CutReason(input.Cut));
        markArchive(input.Path, imCut, "", CutReason(input.Cut));
    }
    if (any) {
        FView.InputMarksChanged();
    }
}
