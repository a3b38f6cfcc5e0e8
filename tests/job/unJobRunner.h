#pragma once

// Runs one job as a front end would: notifications come through a gate into a queue that the
// test's thread drains, so each handler runs on the test's thread while the job waits.

#include "job/unWexlin.h"
#include "rtl/unFrontEnd.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct TJobSetup {
    TJobSetup(std::vector<std::string> inputs, std::string output, TOutputMode mode = omOverwrite)
        : Inputs(std::move(inputs)), Output(std::move(output)), Mode(mode) {}

    std::vector<std::string> Inputs;
    std::string Output;
    TOutputMode Mode = omOverwrite;
    bool CaseSensitive = true;
    std::vector<std::string> Excludes;
    TLineBreak LineBreak = lbCrLf;
    TGroupRules GroupRules;
    bool KeepOrder = false;
    unsigned SortThreads = 1;
    unsigned ReadThreads = 1;
    std::size_t ReadSliceBytes = TSliceReading().SliceBytes;
    std::uint64_t ReadAheadFileBytes = TInputPrefetch::MaxFileBytes;
    std::uint64_t MemoryBudget = TWexlin::DefaultMemoryBudget();
    std::string TemporaryFolder = DefaultTemporaryFolder();
    std::size_t OpenRunLimit = 0;
    std::string AbortAt; // the notification whose handler sets Aborted, e.g. "max:0"
    // When set, Aborted is set this long after AbortAt's handler, from another thread, so that
    // the abort meets the job while it works or waits.
    std::chrono::milliseconds AbortDelay{0};
    // Run by the handler of the notification ActAt, on the front end's thread while the job
    // waits: something else happening to the files at that point of the run.
    std::string ActAt;
    std::function<void()> Action;
    // Called by every handler, after the notification is recorded, with the job and the
    // notification: a look at the job while it waits. The job is there until the final
    // handler returns, so whatever watches it from another thread stops by then.
    std::function<void(TWexlin& job, const std::string& event)> Watch;
};

struct TJobRun {
    std::vector<std::string> Events;    // "status:...", "max:N", "finished:N", "error:..."
    std::vector<std::int64_t> Progress; // Progress as each handler saw it
    std::vector<TRunPhase> Phases;      // the phase as each handler saw it
    // The loading phase's bytes as the final handler saw them: loaded, and to load.
    std::int64_t LoadedBytes = 0;
    std::int64_t BytesToLoad = 0;
    // What the final handler saw of the job: its skipped inputs and those cut short by a marker,
    // the report on its output, and the outcome it decided.
    std::vector<TSkippedInput> Skipped;
    std::vector<TCutInput> Cut;
    TOutputReport Output;
    std::optional<TTextCut> AppendedBehindMarker;
    std::uint64_t ExcludedLines = 0;
    std::uint64_t OutsideLengthLines = 0;
    std::uint64_t LeftByCountLines = 0;
    std::uint64_t WrittenLines = 0;
    std::optional<TFileFailure> ExcludeFailure;
    bool WasAborted = false;
    std::int32_t TemporaryFailureCode = 0; // why its sorted runs failed
    bool AllOnFrontEnd = true;
    bool Ended = false;    // the job's thread body returned and the job is gone
    bool LateCall = false; // something was delivered after the final notification
};

inline const std::string Loading = "status:loading file(s)...";
inline const std::string Sorting = "status:sorting line(s)...";
inline const std::string Writing = "status:writing unique line(s)...";
inline const std::string NoLines = "error:No line(s) loaded.";
inline const std::string OutputFailed = "error:Unable to open output file.";
inline const std::string OutputUnread = "error:Unable to read output file.";
inline const std::string ExcludeUnread = "error:Unable to read exclude file.";

inline std::string Max(std::int64_t value) {
    return "max:" + std::to_string(value);
}
inline std::string Finished(std::int64_t value) {
    return "finished:" + std::to_string(value);
}

inline TJobRun RunJob(const TJobSetup& setup) {
    TFrontEnd front;
    TJobRun run;
    bool final = false;
    const auto frontId = std::this_thread::get_id();
    // The job waits for its final handler, which joins this thread: the job outlives it.
    std::thread lateAbort;
    const auto record = [&](TWexlin& sender, const std::string& event) {
        run.AllOnFrontEnd = run.AllOnFrontEnd && std::this_thread::get_id() == frontId;
        run.Events.push_back(event);
        run.Progress.push_back(sender.Progress.load());
        run.Phases.push_back(sender.Phase.load());
        if (event == setup.ActAt && setup.Action) {
            setup.Action();
        }
        if (setup.Watch) {
            setup.Watch(sender, event);
        }
        if (event != setup.AbortAt) {
            return;
        }
        if (setup.AbortDelay.count() == 0) {
            sender.Aborted = true;
        } else {
            lateAbort = std::thread([&sender, delay = setup.AbortDelay] {
                std::this_thread::sleep_for(delay);
                sender.Aborted = true;
            });
        }
    };
    const auto finalRecord = [&](TWexlin& sender, const std::string& event) {
        if (lateAbort.joinable()) {
            lateAbort.join();
        }
        record(sender, event);
        run.Skipped = sender.SkippedInputs;
        run.Cut = sender.CutInputs;
        run.Output = sender.OutputReport;
        run.AppendedBehindMarker = sender.AppendedBehindMarker;
        run.ExcludedLines = sender.ExcludedLines;
        run.OutsideLengthLines = sender.OutsideLengthLines;
        run.LeftByCountLines = sender.LeftByCountLines;
        run.WrittenLines = sender.WrittenLines;
        run.ExcludeFailure = sender.ExcludeFailure;
        run.WasAborted = sender.WasAborted();
        run.TemporaryFailureCode = sender.TemporaryFailureCode;
        run.LoadedBytes = sender.LoadedBytes.load();
        run.BytesToLoad = sender.BytesToLoad.load();
        final = true;
    };
    auto job = std::make_unique<TWexlin>();
    job->InputFiles = setup.Inputs;
    job->OutputFile = setup.Output;
    job->OutputMode = setup.Mode;
    job->CaseSensitive = setup.CaseSensitive;
    job->ExcludeFiles = setup.Excludes;
    job->LineBreak = setup.LineBreak;
    job->GroupRules = setup.GroupRules;
    job->KeepOrder = setup.KeepOrder;
    job->SortThreads = setup.SortThreads;
    job->ReadThreads = setup.ReadThreads;
    job->ReadSliceBytes = setup.ReadSliceBytes;
    job->ReadAheadFileBytes = setup.ReadAheadFileBytes;
    job->MemoryBudget = setup.MemoryBudget;
    job->TemporaryFolder = setup.TemporaryFolder;
    job->OpenRunLimit = setup.OpenRunLimit;
    job->OnStatus = [&](TWexlin& sender, const std::string& text) {
        record(sender, "status:" + text);
    };
    job->OnMaxProgress = [&](TWexlin& sender, std::int64_t value) { record(sender, Max(value)); };
    job->OnFinished = [&](TWexlin& sender, std::int64_t value) {
        finalRecord(sender, Finished(value));
    };
    job->OnError = [&](TWexlin& sender, const std::string& text) {
        finalRecord(sender, "error:" + text);
    };
    job->SetSynchronizer([&front](const std::function<void()>& call) { front.Gate.Deliver(call); });
    job->SetFreeOnTerminate(true);
    // The job cannot end before the first notification has been run here.
    job->Start();
    static_cast<void>(job.release());
    while (!final && run.Events.size() < 20) {
        if (!front.RunOne()) {
            ADD_FAILURE() << "the job stopped notifying without a final notification";
            break;
        }
    }
    run.Ended = TThread::WaitForAll(std::chrono::seconds(60));
    if (lateAbort.joinable()) {
        lateAbort.join(); // only after a failure: the final handler joins it otherwise
    }
    run.LateCall = front.Waiting() > 0;
    return run;
}
