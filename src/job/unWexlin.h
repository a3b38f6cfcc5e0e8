#pragma once

#include "../rtl/unThread.h"
#include "../textlines/unSystemFile.h"
#include "unLineTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum TOutputMode : std::uint8_t { omOverwrite = 0, omAppend = 1 };

// An input file that the run passed over, wholly or from some point on, with the code of the
// failure (EInOutError's codes).
struct TSkippedInput {
    std::string Path;
    std::int32_t Code = 0;
};

// One deduplication run: loads every line of every input file, sorts them, and writes each
// line once to the output file. It runs on a thread of its own and reports through four
// notifications, each delivered through the thread base's Synchronize (so a front end handles
// it on its own thread while the job waits), and through the Progress counter, which a front
// end polls. Every run ends with exactly one final notification: OnFinished or OnError.
//
// Use: create with new, fill in the settings and all four notifications, SetFreeOnTerminate
// (true), Start. From the moment the final notification's handler has returned, the job may be
// gone: it deletes itself when its thread body ends.
class TWexlin final : public TThread {
public:
    using TCountEvent = std::function<void(TWexlin& sender, std::int32_t value)>;
    using TTextEvent = std::function<void(TWexlin& sender, const std::string& text)>;

    TWexlin();
    ~TWexlin() override;

    // Settings, written before Start and only read afterwards.
    std::string OutputFile;
    TOutputMode OutputMode = omOverwrite;
    bool CaseSensitive = false;
    std::vector<std::string> InputFiles;

    // Set by the front end to ask the run to stop; never cleared by the job.
    std::atomic<bool> Aborted{false};
    // Progress of the current phase; written by the job only.
    std::atomic<std::int32_t> Progress{0};

    TCountEvent OnMaxProgress; // a new maximum for Progress
    TTextEvent OnStatus;       // the text of the phase that begins
    TCountEvent OnFinished;    // final: the run ended; the number of lines left out
    TTextEvent OnError;        // final: the run failed; the message

    // The threads the sort may use; the machine's cores unless set before Start.
    unsigned SortThreads;

    // The inputs passed over, in the order met. Written by the job while loading; a front end
    // reads it in the final notification's handler.
    std::vector<TSkippedInput> SkippedInputs;

protected:
    void Execute() override;

private:
    void Run();
    std::int32_t LoadLines();
    void SortLines(std::int32_t first, std::int32_t last);
    bool WriteUniqueLines(std::int32_t& removed);

    void RaiseCount(const TCountEvent& event, std::int32_t value);
    void RaiseText(const TTextEvent& event, const std::string& text);
    void RaiseFinished(std::int32_t removed);
    void RaiseError(const std::string& message);

    bool IsOutputFile(const std::string& path) const;
    void LoadFile(std::size_t index, const std::function<void(std::string_view)>& store);
    void CheckOutputUnchanged() const;

    // The run's lines: made when the thread body starts, released when it ends.
    std::unique_ptr<TLineTable> FLines;
    // The output file as the run found it, when it existed; and, once it has been read whole as
    // one of the inputs, as it was then.
    std::optional<TFileIdentity> FOutputIdentity;
    std::optional<TFileIdentity> FOutputAsRead;
    // Set on the front end's thread as the final notification's handler begins.
    std::atomic<bool> FFinalHandled{false};
};
