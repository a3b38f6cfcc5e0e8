#pragma once

#include "rtl/unSyncGate.h"
#include "unCliOptions.h"
#include "unMainLoop.h"
#include "unProgressLine.h"

#include <chrono>
#include <cstdint>
#include <string>

// The exit statuses of the tool.
inline constexpr int esFinished = 0;
inline constexpr int esFailed = 1;
inline constexpr int esUsage = 2;
inline constexpr int esSkipped = 3; // finished, but some input was passed over
inline constexpr int esAborted = 130;

// One deduplication run driven from the tool's main thread: it starts the job, handles the
// job's notifications on the main thread, turns Ctrl+C into an abort request, keeps a progress
// line on a terminal, and reports the phases and the result on standard error.
class TCliRun {
public:
    TCliRun();
    TCliRun(const TCliRun&) = delete;
    TCliRun& operator=(const TCliRun&) = delete;

    // Runs the job with the settings until its final notification; returns the exit status.
    int Execute(const TCliOptions& options);

private:
    void JobMaxProgress(std::int64_t value);
    void JobStatus(const std::string& text);
    void JobFinished(const TWexlin& sender, std::int64_t count);
    void JobError(const TWexlin& sender, const std::string& message);

    // A failure here would leave the job's thread running under a job being destroyed, so it
    // ends the process instead.
    void WaitForResult(TWexlin& job) noexcept;
    void Report(const std::string& line);
    void ReportInputs(const TWexlin& job);
    void DrawProgress(const TWexlin& job);

    TMainLoop FLoop;
    TSyncGate FGate;
    TProgressLine FProgressLine;
    std::chrono::steady_clock::time_point FStart;
    std::string FPhase;
    std::int64_t FMaximum = 0;
    bool FAbortRequested = false;
    bool FFinished = false;
    int FExitStatus = esFailed;
};
