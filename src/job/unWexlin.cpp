#include "unWexlin.h"

#include "../textlines/unCodePage.h"
#include "../textlines/unTextLineFile.h"
#include "unLineSort.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

const std::string LoadingText = "loading file(s)...";
const std::string SortingText = "sorting line(s)...";
const std::string WritingText = "writing unique line(s)...";
const std::string NoLinesText = "No line(s) loaded.";
const std::string OutputFailedText = "Unable to open output file.";
const std::string OutputUnreadText = "Unable to read output file.";
const std::string OutOfMemoryText = "Out of memory.";
const std::string TooManyLinesText = "Too many lines.";
const std::string UnexpectedText = "Unexpected failure.";

constexpr std::size_t MaxLines = TLineTable::MaxSize;

// Raised when the table would hold more lines than the run's 32-bit counts can report.
class ETooManyLines : public std::runtime_error {
public:
    ETooManyLines() : std::runtime_error(TooManyLinesText) {}
};

// Raised when the output file is one of the inputs and was not read whole, or has changed since
// it was: writing the output would then lose lines of it.
class EOutputUnread : public std::runtime_error {
public:
    EOutputUnread() : std::runtime_error(OutputUnreadText) {}
};

bool SameIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAsciiCase(static_cast<std::uint8_t>(x)) ==
                      FoldAsciiCase(static_cast<std::uint8_t>(y));
           });
}

} // namespace

TWexlin::TWexlin() : SortThreads(std::max(1u, std::thread::hardware_concurrency())) {}

// An owner that keeps its job may delete it while the body runs: wait for the body first, as
// it uses the job's own fields.
TWexlin::~TWexlin() {
    WaitFor();
}

void TWexlin::RaiseCount(const TCountEvent& event, std::int32_t value) {
    Synchronize([&] { event(*this, value); });
}

void TWexlin::RaiseText(const TTextEvent& event, const std::string& text) {
    Synchronize([&] { event(*this, text); });
}

// A final notification counts as given once its handler has begun: a handler that fails does
// not get a second final notification, but a delivery that failed before reaching the handler
// (the front end's queue out of memory) is followed by one more attempt.
void TWexlin::RaiseFinished(std::int32_t removed) {
    Synchronize([&] {
        FFinalHandled.store(true);
        OnFinished(*this, removed);
    });
}

void TWexlin::RaiseError(const std::string& message) {
    Synchronize([&] {
        FFinalHandled.store(true);
        OnError(*this, message);
    });
}

void TWexlin::Execute() {
    // A failure outside the per-file work (memory exhausted while sorting, a handler that
    // throws) must still end the run with a final notification, or its front end would wait
    // forever.
    std::string failure;
    try {
        Run();
    } catch (const std::bad_alloc&) {
        failure = OutOfMemoryText;
    } catch (const ETooManyLines&) {
        failure = TooManyLinesText;
    } catch (const EOutputUnread&) {
        failure = OutputUnreadText;
    } catch (...) {
        failure = UnexpectedText;
    }
    FLines.reset();
    if (!FFinalHandled.load()) {
        try {
            RaiseError(failure.empty() ? UnexpectedText : failure);
        } catch (...) {
            // Nothing is left to tell the front end with.
        }
    }
}

void TWexlin::Run() {
    // An output that can never be written is told at once, not after a long load.
    try {
        CheckWritable(OutputFile);
    } catch (const EInOutError&) {
        RaiseError(OutputFailedText);
        return;
    }
    FOutputIdentity = IdentityOf(OutputFile);
    FLines = std::make_unique<TLineTable>();
    RaiseText(OnStatus, LoadingText);
    const std::int32_t count = LoadLines();
    if (count == 0) {
        RaiseError(NoLinesText);
        return;
    }
    RaiseText(OnStatus, SortingText);
    Progress.store(0, std::memory_order_relaxed);
    SortLines(0, count - 1);
    RaiseText(OnStatus, WritingText);
    std::int32_t removed = 0;
    if (WriteUniqueLines(removed)) {
        RaiseFinished(removed);
    } else {
        RaiseError(OutputFailedText);
    }
}

std::int32_t TWexlin::LoadLines() {
    const std::size_t files = InputFiles.size();
    RaiseCount(OnMaxProgress, static_cast<std::int32_t>(std::min(files, MaxLines)));
    const auto store = [this](std::string_view line) {
        if (FLines->Size() == MaxLines) {
            throw ETooManyLines();
        }
        FLines->Add(line);
    };
    for (std::size_t i = 0; i < files; ++i) {
        if (Aborted.load(std::memory_order_relaxed)) {
            break;
        }
        LoadFile(i, store);
        Progress.store(static_cast<std::int32_t>(i + 1), std::memory_order_relaxed);
    }
    FLines->Seal();
    return static_cast<std::int32_t>(FLines->Size());
}

bool TWexlin::IsOutputFile(const std::string& path) const {
    if (!FOutputIdentity) {
        return false;
    }
    const auto identity = IdentityOf(path);
    return identity && identity->SameFile(*FOutputIdentity);
}

// A file that cannot be opened or read is passed over: the lines it gave stay, the rest of it
// is lost, and the run goes on with the next file. Not so the output file: a run that goes on
// without all of its lines would replace it by less than it held. Memory running out ends the
// run, whichever file it meets.
void TWexlin::LoadFile(std::size_t index, const std::function<void(std::string_view)>& store) {
    const std::string& path = InputFiles[index];
    const bool isOutput = IsOutputFile(path);
    TTextLineFile file;
    file.SetStopRequest(&Aborted);
    try {
        file.OpenRead(path);
        file.ReadLines(store);
        if (isOutput) {
            FOutputAsRead = file.Identity();
        }
        file.Close();
    } catch (const EInOutError& error) {
        file.Discard();
        if (Aborted.load(std::memory_order_relaxed)) {
            return; // nothing is written after an abort while loading
        }
        if (isOutput) {
            throw EOutputUnread();
        }
        SkippedInputs.push_back({path, error.Code});
    }
}
void TWexlin::SortLines(std::int32_t first, std::int32_t last) {
    const auto from = static_cast<std::size_t>(first);
    const auto records = FLines->Records().subspan(from, static_cast<std::size_t>(last) - from + 1);
    SortLineRecords(records, CaseSensitive, Aborted, SortThreads);
}

// Lines read from the output file are only written back over it while it holds what was read:
// another run may have put its own lines there since.
void TWexlin::CheckOutputUnchanged() const {
    if (!FOutputAsRead || OutputMode != omOverwrite) {
        return;
    }
    const auto now = IdentityOf(OutputFile);
    if (!now || !now->Unchanged(*FOutputAsRead)) {
        throw EOutputUnread();
    }
}

bool TWexlin::WriteUniqueLines(std::int32_t& removed) {
    removed = 0;
    if (Aborted.load(std::memory_order_relaxed)) {
        return true; // the output keeps its content
    }
    CheckOutputUnchanged();
    TTextLineFile output;
    output.SetStopRequest(&Aborted);
    try {
        if (OutputMode == omAppend && IsExistingFile(OutputFile)) {
            output.OpenAppend(OutputFile);
        } else {
            output.OpenRewrite(OutputFile);
        }
    } catch (const EInOutError& error) {
        // An abort that ends a wait for the output's reader is no failure of the output.
        return error.Code == ioc::OperationAborted;
    }
    try {
        output.EnableWriteBehind();
        const auto records = FLines->Records();
        RaiseCount(OnMaxProgress, static_cast<std::int32_t>(records.size()) - 1);
        // The previous line starts empty, so empty lines are never written and count as left
        // out.
        std::string_view previous;
        std::int32_t index = 0;
        for (const TLineRecord& record : records) {
            if (Aborted.load(std::memory_order_relaxed)) {
                break;
            }
            const std::string_view line = record.View();
            const bool same = CaseSensitive ? line == previous : SameIgnoringCase(line, previous);
            if (same) {
                ++removed;
            } else {
                previous = line;
                output.WriteLineBytes(line);
            }
            Progress.store(++index, std::memory_order_relaxed);
        }
        // An aborted run leaves an ordinary file as it was; what went to a device or a pipe
        // stays there.
        if (Aborted.load(std::memory_order_relaxed)) {
            output.Discard();
        } else {
            output.Close();
        }
        return true;
    } catch (...) {
        output.Discard();
        return Aborted.load(std::memory_order_relaxed);
    }
}
