#include "unWexlin.h"

#include "../system/unInOutError.h"
#include "../system/unOpenFiles.h"
#include "../system/unProcessors.h"
#include "../system/unSystemMemory.h"
#include "../textlines/unCodePage.h"
#include "unLineOrder.h"
#include "unLineSort.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

const std::string LoadingText = "loading file(s)...";
const std::string SortingText = "sorting line(s)...";
const std::string WritingText = "writing unique line(s)...";
const std::string NoLinesText = "No line(s) loaded.";
const std::string OutputFailedText = "Unable to open output file.";
const std::string OutputUnreadText = "Unable to read output file.";
const std::string ExcludeUnreadText = "Unable to read exclude file.";
const std::string OutOfMemoryText = "Out of memory.";
const std::string TemporaryFailedText = "Unable to write temporary file.";
const std::string UnexpectedText = "Unexpected failure.";

// What a spill and the merge need beside the lines, held back while the lines take memory: the
// run writer's buffer, the merges' read buffers at their smallest, the output's buffers.
constexpr std::size_t SpillReserveBytes = std::size_t{8} << 20;
// The files a run opens beside its sorted runs: the input it reads, the output and the file
// that the output replaces, and a few more that a front end may open meanwhile.
constexpr std::size_t OtherOpenFiles = 8;

// What a run takes beside its lines, at most: the read-ahead of the input being read, the reserve
// held for a spill and the merge, and the program itself with the output's buffers; in a run held
// tight the read-ahead is at its smallest and no thread of the sort's own is started, though
// the read-ahead's and the write-behind's threads may still be.
constexpr std::uint64_t ProgramBytes = std::uint64_t{8} << 20;
constexpr std::uint64_t FullRunBytes = TReadAhead::MaxAheadBytes + SpillReserveBytes + ProgramBytes;
constexpr std::uint64_t TightRunBytes =
    TReadAhead::MinAheadBytes + SpillReserveBytes + ProgramBytes;
constexpr unsigned TightThreads = 3;
// The job's own thread, the read-ahead's, the write-behind's and the small files' readers.
constexpr unsigned OtherThreads = 4;
// The least budget a run held tight is given: a few blocks of lines.
constexpr std::uint64_t LeastBudget = std::uint64_t{1} << 20;
// The least memory a run held tight takes in all, as measured: the program, a few blocks of
// read-ahead, the merge's buffers and the budget's least.
constexpr std::uint64_t LeastRunBytes = std::uint64_t{16} << 20;

// From this many inputs on, the small ones are read ahead by more than one reader.
constexpr std::size_t ManyInputs = 64;

// Raised when the output file is one of the inputs and was not read whole, or has changed since
// it was: writing the output would then lose lines of it.
class EOutputUnread : public std::runtime_error {
public:
    EOutputUnread() : std::runtime_error(OutputUnreadText) {}
};

// Raised when an exclude file could not be read whole: the lines it was to take out of the
// output would be written.
class EExcludeUnread : public std::runtime_error {
public:
    EExcludeUnread() : std::runtime_error(ExcludeUnreadText) {}
};

// The exclude lines of the table, sorted, asked in the run's order whether they hold a line: so
// each of them is looked at about once, however many lines are asked for.
class TExcludeLookup {
public:
    TExcludeLookup(std::span<const TLineRecord> sorted, bool caseSensitive)
        : FRecords(sorted), FCaseSensitive(caseSensitive) {}

    // True when an exclude line is the same as the line by the run's rule. The lines asked for
    // come in the run's order.
    bool Holds(std::string_view line) noexcept {
        for (; FNext < FRecords.size(); ++FNext) {
            const int order = CompareLineGroups(FRecords[FNext].View(), line, FCaseSensitive);
            if (order >= 0) {
                return order == 0;
            }
        }
        return false;
    }

private:
    std::span<const TLineRecord> FRecords;
    bool FCaseSensitive;
    std::size_t FNext = 0;
};

} // namespace

// The lines a reader of a large input cut from its slice, stored there as the table stores
// them, so that the table takes them whole. Small, so that the readers hold little ahead of the
// table, and with small chunks for the text of long lines, of which a batch often holds none.
class TTableBatch final : public TLineBatch {
public:
    static constexpr std::size_t MaxLines = 8192;
    static constexpr std::size_t MaxBytes = std::size_t{256} << 10;
    static constexpr std::size_t TextChunkBytes = std::size_t{64} << 10;

    // The memory a batch's records take once it has been filled.
    static constexpr std::size_t RecordBytes = MaxLines * sizeof(TLineRecord);

    explicit TTableBatch(TTableBatchMemory& memory)
        : Lines(MaxLines, TextChunkBytes), FMemory(memory) {
        FMemory.Batches.fetch_add(1, std::memory_order_relaxed);
    }
    ~TTableBatch() override {
        Clear();
        FMemory.Batches.fetch_sub(1, std::memory_order_relaxed);
    }
    TTableBatch(const TTableBatch&) = delete;
    TTableBatch& operator=(const TTableBatch&) = delete;

    bool Add(std::string_view line) override {
        Lines.Add(line);
        Bytes += line.size() + 1;
        return Lines.Size() < MaxLines && Lines.MemoryUsed() < MaxBytes;
    }
    // The job's table took the lines' texts and left the copy of their records to here, on the
    // reader's thread that uses the batch next (TLineTable::TakeTexts).
    void Clear() noexcept override {
        if (Place != nullptr) {
            Lines.CopyRecordsTo(Place);
            Place = nullptr;
        }
        if (FMemory.Release.load(std::memory_order_relaxed)) {
            Lines.ClearAndRelease();
        } else {
            Lines.Clear();
        }
        Bytes = 0;
    }

    TLineTable Lines;
    // The bytes of the input the lines stand for, each with one byte for its line break, as the
    // loading phase's progress counts them.
    std::size_t Bytes = 0;
    // Where the job's table wants the records copied, when it took their texts.
    TLineRecord* Place = nullptr;

private:
    TTableBatchMemory& FMemory;
};

TWexlin::TWexlin()
    : SortThreads(UsableProcessors()), ReadThreads(UsableProcessors()),
      MemoryBudget(DefaultMemoryBudget()), TemporaryFolder(DefaultTemporaryFolder()) {}

// Half of what the process may use leaves the other half to the system's file cache, which the
// runs on the disk and the input itself live in, and to the other programs of the machine.
std::uint64_t TWexlin::DefaultMemoryBudget() noexcept {
    return PlanMemory(std::nullopt, UsableProcessors()).Budget;
}

// The limits are asked once for each run: a control group's limit counts the memory written to,
// the address space also every stack and every mapping reserved.
TWexlin::TMemoryPlan TWexlin::PlanMemory(std::optional<std::uint64_t> budget,
                                         unsigned threads) noexcept {
    const std::uint64_t usable = UsableMemory();
    const std::optional<std::uint64_t> left = AddressSpaceLeft();
    // The room for lines beside a run's other needs and the given threads' stacks.
    const auto room = [&](std::uint64_t other, unsigned runThreads) {
        std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
        if (usable != 0) {
            most = usable > other ? usable - other : 0;
        }
        if (left) {
            const std::uint64_t taken = other + std::uint64_t{runThreads} * ThreadStackBytes();
            most = std::min(most, *left > taken ? *left - taken : 0);
        }
        return most;
    };
    // The sort's keys and notes for the lines take up to 5/8 of what the lines take.
    const auto withScratch = [](std::uint64_t lines) { return lines + lines / 8 * 5; };
    const auto linesIn = [](std::uint64_t most) { return most / 13 * 8; };
    const std::uint64_t full = room(FullRunBytes, threads + OtherThreads);
    const std::uint64_t wanted = budget.value_or(std::max(usable / 2, MinMemoryBudget));
    if (withScratch(wanted) <= full) {
        return {wanted, false};
    }
    if (!budget && linesIn(full) >= MinMemoryBudget) {
        return {linesIn(full), false};
    }
    const bool enough = usable == 0 || usable >= LeastRunBytes;
    if (budget) {
        return {*budget, true, enough};
    }
    // Half of the room left, as for a default budget, for the file cache that the runs live in.
    return {std::max(linesIn(room(TightRunBytes, TightThreads) / 2), LeastBudget), true, enough};
}

// An owner that keeps its job may delete it while the body runs: wait for the body first, as
// it uses the job's own fields.
TWexlin::~TWexlin() {
    WaitFor();
}

void TWexlin::BeginPhase(TRunPhase phase, const std::string& text) {
    Phase.store(phase, std::memory_order_relaxed);
    RaiseText(OnStatus, text);
}

void TWexlin::RaiseCount(const TCountEvent& event, std::int64_t value) {
    Synchronize([&] { event(*this, value); });
}

void TWexlin::RaiseText(const TTextEvent& event, const std::string& text) {
    Synchronize([&] { event(*this, text); });
}

// A final notification counts as given once its handler has begun: a handler that fails does
// not get a second final notification, but a delivery that failed before reaching the handler
// (the front end's queue out of memory) is followed by one more attempt.
void TWexlin::RaiseFinished(std::int64_t removed) {
    DecideOutcome();
    Synchronize([&] {
        FFinalHandled.store(true);
        OnFinished(*this, removed);
    });
}

void TWexlin::RaiseError(const std::string& message) {
    DecideOutcome();
    Synchronize([&] {
        FFinalHandled.store(true);
        OnError(*this, message);
    });
}

// An abort counts once it is honoured: up to the moment the output takes the run's lines for
// good, it leaves the output as it was; after that moment the run has finished, whatever comes.
void TWexlin::DecideOutcome() noexcept {
    FWasAborted = !FOutputCommitted && Aborted.load(std::memory_order_relaxed);
}

void TWexlin::NoteOutputFailure(const EInOutError& error) {
    OutputReport = {otFailure, error.Code, error.SystemError, {}};
}

// Another program put another file or a link at the output's path during the run: nothing is
// written, and a list read as an input is not read whole any more, since what is at its path now
// was never read.
void TWexlin::NoteReplacedOutput(const EInOutError& error, bool list) {
    if (error.Code != ioc::FileReplaced) {
        return;
    }
    OutputReport = {list ? otListReplaced : otReplaced, error.Code, error.SystemError, {}};
    if (list) {
        throw EOutputUnread();
    }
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
    } catch (const ETemporaryFile& error) {
        TemporaryFailureCode = error.Code;
        failure = TemporaryFailedText;
    } catch (const EOutputUnread&) {
        failure = OutputUnreadText;
    } catch (const EExcludeUnread&) {
        failure = ExcludeUnreadText;
    } catch (...) {
        failure = UnexpectedText;
    }
    DropStreaming();
    FSorting.reset();
    if (ReleaseLinesAtEnd) {
        FLines.reset();
        FFirstLines.reset();
    }
    FRuns.reset();
    FFirstRuns.reset();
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
        if (const TPackedKind kind = PackedFileKind(OutputFile); kind != TPackedKind::pkNone) {
            OutputReport.Trouble = otPacked;
            OutputReport.Packed = kind;
            RaiseError(OutputFailedText);
            return;
        }
        FOutputNamedAs = PathIdentityOf(OutputFile);
        FOutputIdentity = FOutputNamedAs.File;
        FOutputAmongInputs = MarkOutputAmong(InputFiles);
        FOutputAmongExcludes = MarkOutputAmong(ExcludeFiles);
        CheckOutputReplaceable();
    } catch (const EInOutError& error) {
        if (OutputReport.Trouble == otNone) {
            NoteOutputFailure(error);
        }
        RaiseError(OutputFailedText);
        return;
    }
    FOpenFileLimit = RaiseOpenFileLimit();
    // A budget that leaves the whole read-ahead and the sort's threads no room within the
    // system's limits holds the run tight from its start, rather than have the kernel end it.
    const TMemoryPlan plan = PlanMemory(MemoryBudget, SortThreads);
    if (!plan.Enough) {
        RaiseError(OutOfMemoryText);
        return;
    }
    FMemoryTight = plan.Tight;
    // Held before the table takes its share of what the system gives.
    HoldSpillReserve();
    const std::size_t records = MakeTables();
    FMemoryTight = FMemoryTight || FLines->MaxCapacity() < std::min(records, TLineTable::MaxSize);
    BeginPhase(rpLoading, LoadingText);
    std::uint64_t count = LoadLines();
    // Lines of a stream that failed are in the table or the runs: the loading starts again
    // without it, which the output, untouched until the loading ends, loses nothing by. Each
    // time another stream is left out, so this ends.
    while (FLoadAgain && !Aborted.load(std::memory_order_relaxed) && MayLoadAgain()) {
        ForgetLoaded();
        count = LoadLines();
    }
    if (count == 0) {
        DropStreaming();
        // A run stopped before it had a line (a FIFO with no writer, a file being opened) ends
        // as every aborted run does: stopped on request, with the output as it was.
        if (Aborted.load(std::memory_order_relaxed)) {
            RaiseFinished(0);
        } else {
            RaiseError(NoLinesText);
        }
        return;
    }
    BeginPhase(rpSorting, SortingText);
    Progress.store(0, std::memory_order_relaxed);
    SortLines();
    BeginPhase(rpWriting, WritingText);
    std::int64_t removed = 0;
    if (WriteUniqueLines(removed)) {
        RaiseFinished(removed);
    } else {
        RaiseError(OutputFailedText);
    }
}

// The table holds at most what the budget allows: more goes to the runs on the disk. Returns the
// records it may hold.
std::size_t TWexlin::MakeTables() {
    const std::size_t records = static_cast<std::size_t>(std::min<std::uint64_t>(
                                    MemoryBudget / sizeof(TLineRecord), TLineTable::MaxSize)) +
                                TLineTable::GrowthStep;
    FLines.reset(); // the old table's memory is given back before the new one takes its own
    FFirstLines.reset();
    FLines = std::make_unique<TLineTable>(records);
    if (KeepOrder) {
        FFirstLines = std::make_unique<TFirstLines>(CaseSensitive, GroupRules.NeedsCounts(),
                                                    records, Threads());
    }
    return records;
}

// Only files can be read again: a pipe, a device or standard input gave its bytes once, unless
// it was itself the stream left out, which is not read again.
bool TWexlin::MayLoadAgain() const {
    std::size_t standardInputs = 0;
    for (const auto* list : {&ExcludeFiles, &InputFiles}) {
        for (const std::string& path : *list) {
            standardInputs += path.empty() ? 1u : 0u;
            if (!OrdinaryFileSize(path) && !FDroppedStreams.contains(path)) {
                return false;
            }
        }
    }
    return standardInputs <= 1;
}

// Everything the loading gave, so that it can be done again from the start: the table, the runs
// on the disk and what was told of the inputs.
void TWexlin::ForgetLoaded() {
    DropStreaming();
    FLoadAgain = false;
    FRuns.reset();
    FFirstRuns.reset();
    MakeTables();
    FLineCount = 0;
    FExcludeInTable = 0;
    SkippedInputs.clear();
    CutInputs.clear();
    FOutputAsRead.reset();
    FOutputCut.reset();
    FLoadMeter = TLoadMeter();
    LoadedBytes.store(0, std::memory_order_relaxed);
    Progress.store(0, std::memory_order_relaxed);
}

// The exclude files come first: one that cannot be read ends the run before a single input
// is read. Small files among several inputs are read ahead, so that opening and reading the next
// ones goes on while the lines of one are stored.
std::uint64_t TWexlin::LoadLines() {
    const std::size_t files = ExcludeFiles.size() + InputFiles.size();
    FLoadMeter.Sizes.reserve(files);
    for (const auto* list : {&ExcludeFiles, &InputFiles}) {
        for (const std::string& path : *list) {
            FLoadMeter.Sizes.push_back(OrdinaryFileSize(path));
            FLoadMeter.Known += FLoadMeter.Sizes.back().value_or(0);
        }
    }
    BytesToLoad.store(static_cast<std::int64_t>(FLoadMeter.Known), std::memory_order_relaxed);
    if (FFirstLines) {
        // A word list's lines take about ten bytes each, and a third of them repeat: the hash
        // table is made large enough for the groups of that many once, within a quarter of the
        // budget.
        constexpr std::uint64_t BytesForGroup = 16;
        FFirstLines->Reserve(FLoadMeter.Known / BytesForGroup, MemoryBudget / 4);
        if (MayStreamFirstLines()) {
            StartStreaming();
        }
    }
    RaiseCount(OnMaxProgress, static_cast<std::int64_t>(files));
    const auto store = [this](std::string_view line) {
        StoreLine(line);
        CountFileBytes(line.size() + 1);
    };
    // Each reader of a large input holds the lines of a few slices ahead of the table, beside
    // the budget: there are no more of them than leave that within a quarter of the budget,
    // and a run short of memory reads on one thread.
    const std::uint64_t inBudget = MemoryBudget / (4 * (TSliceReader::WindowPerReader + 1) *
                                                   std::max<std::uint64_t>(ReadSliceBytes, 1));
    FSlicing.Readers =
        FMemoryTight ? 0u : static_cast<unsigned>(std::min<std::uint64_t>(ReadThreads, inBudget));
    FSlicing.SliceBytes = ReadSliceBytes;
    FBatchMemory.Release.store(false, std::memory_order_relaxed);
    FSlicing.MakeBatch = [this] { return std::make_unique<TTableBatch>(FBatchMemory); };
    FBatchPool = std::make_unique<TBatchPool>(FSlicing.MakeBatch);
    FSlicing.Pool = FBatchPool.get();
    std::unique_ptr<TInputPrefetch> prefetch;
    // Whatever way loading ends, the input opened ahead goes before the prefetch, and with it
    // its readers; then the batches they all used.
    struct TAheadEnd {
        TWexlin& Job;
        ~TAheadEnd() {
            Job.FAheadDue.reset();
            Job.FAhead.reset();
            Job.FPrefetch = nullptr;
            Job.FSlicing.Pool = nullptr;
            Job.FBatchPool.reset();
        }
    } const aheadEnd{*this};
    // Standard input may be named more than once: what follows a marker in one read of it
    // belongs to the next.
    std::size_t lastStandardInput = files;
    for (std::size_t i = 0; i < files; ++i) {
        const bool exclude = i < ExcludeFiles.size();
        if ((exclude ? ExcludeFiles[i] : InputFiles[i - ExcludeFiles.size()]).empty()) {
            lastStandardInput = i;
        }
    }
    for (std::size_t i = 0; i < files; ++i) {
        if (Aborted.load(std::memory_order_relaxed)) {
            break;
        }
        FStandardInputAgain = lastStandardInput != files && i < lastStandardInput;
        FLoadingExclude = i < ExcludeFiles.size();
        if (FLoadingExclude) {
            BeginFileBytes(i);
            LoadFile(ExcludeFiles[i], true, FOutputAmongExcludes[i], store, std::nullopt);
        } else {
            const std::size_t input = i - ExcludeFiles.size();
            if (input == 0) {
                prefetch = StartPrefetch();
                FPrefetch = prefetch.get();
            }
            std::optional<TFileText> text;
            std::unique_ptr<TTextLineFile> opened;
            if (FAhead && FAhead->Input == input) {
                text = std::move(FAhead->Text);
                opened = std::move(FAhead->File);
                FAhead.reset();
            } else if (prefetch) {
                text = prefetch->Take(input);
            }
            FAheadDue.reset();
            if (input + 1 < InputFiles.size()) {
                FAheadDue = input + 1;
            }
            BeginFileBytes(i);
            LoadFile(InputFiles[input], false, FOutputAmongInputs[input], store, std::move(text),
                     false, std::move(opened));
        }
        EndFileBytes();
        if (FStreamed) {
            StreamFirstLines();
        }
        Progress.store(static_cast<std::int64_t>(i + 1), std::memory_order_relaxed);
    }
    FLoadingExclude = false;
    FLines->Seal();
    return FLineCount;
}

// A file's bytes are counted by its lines as they are stored, each with one byte for its line
// break, never beyond the size it had as loading began; once it is done, by that size. A file
// without a size counts towards the bytes to load as it is read.
void TWexlin::BeginFileBytes(std::size_t file) noexcept {
    FLoadMeter.InFile = 0;
    FLoadMeter.FileSize = FLoadMeter.Sizes[file];
}

void TWexlin::CountFileBytes(std::size_t bytes) noexcept {
    TLoadMeter& meter = FLoadMeter;
    meter.InFile += bytes;
    if (meter.FileSize) {
        LoadedBytes.store(
            static_cast<std::int64_t>(meter.Done + std::min(meter.InFile, *meter.FileSize)),
            std::memory_order_relaxed);
        return;
    }
    LoadedBytes.store(static_cast<std::int64_t>(meter.Done + meter.InFile),
                      std::memory_order_relaxed);
    BytesToLoad.store(static_cast<std::int64_t>(meter.Known + meter.UnsizedDone + meter.InFile),
                      std::memory_order_relaxed);
}

// The size counted at the start stands for a file read whole, in part or not at all.
void TWexlin::EndFileBytes() noexcept {
    TLoadMeter& meter = FLoadMeter;
    if (meter.FileSize) {
        meter.Done += *meter.FileSize;
    } else {
        meter.Done += meter.InFile;
        meter.UnsizedDone += meter.InFile;
    }
    LoadedBytes.store(static_cast<std::int64_t>(meter.Done), std::memory_order_relaxed);
    BytesToLoad.store(static_cast<std::int64_t>(meter.Known + meter.UnsizedDone),
                      std::memory_order_relaxed);
}

std::unique_ptr<TInputPrefetch> TWexlin::StartPrefetch() {
    if (InputFiles.size() < 2) {
        return nullptr;
    }
    try {
        // A second reader pays off on many small files only; its thread also takes a stack and
        // memory of its own, which a run short of memory or address space does not have.
        const bool many = InputFiles.size() >= ManyInputs && !FMemoryTight;
        return std::make_unique<TInputPrefetch>(
            InputFiles, &Aborted,
            FMemoryTight ? TReadAhead::MinAheadBytes : TReadAhead::MaxAheadBytes,
            many ? TInputPrefetch::MaxReaders : 1, ReadAheadFileBytes);
    } catch (const std::system_error&) {
        return nullptr; // no thread to be had: each file is read in its turn
    }
}

// While an input is read by slices and only its last ones are left, the next input is opened and
// its readers start on its first slices, so that they read on from one file into the next
// instead of waiting for the last slice and the next open. What they hold ahead is then the one
// file's last two slices beside the next one's window. Only an ordinary input that is neither the
// output nor standard input is opened here; an input that fails to open is left to its turn, which
// opens it again and tells of the failure as it always does.
void TWexlin::OpenAhead() {
    if (!FAheadDue) {
        return;
    }
    const std::size_t input = *FAheadDue;
    FAheadDue.reset();
    const std::string& path = InputFiles[input];
    // An ordinary file only: opening a FIFO or a device may wait for its writer.
    if (path.empty() || FOutputAmongInputs[input] || Aborted.load(std::memory_order_relaxed) ||
        !FLoadMeter.Sizes[ExcludeFiles.size() + input] || FDroppedStreams.contains(path)) {
        return;
    }
    TInputAhead ahead{input, FPrefetch ? FPrefetch->Take(input) : std::nullopt, nullptr};
    if (!ahead.Text && !IsOutputFile(path)) {
        auto file = std::make_unique<TTextLineFile>();
        file->SetStopRequest(&Aborted);
        try {
            file->OpenRead(path);
            if (file->Packed() == TPackedKind::pkNone) {
                file->StartSliced(FSlicing);
            }
            ahead.File = std::move(file);
        } catch (const EInOutError&) {
            file->Discard();
        }
    }
    FAhead = std::move(ahead);
}

// A batch's records keep their memory from one use to the next, which spares filling it anew
// page by page. But the batches' memory is held beside the table, and at the loading's end the
// table holds every line: once less input is left than the batches hold, keeping it would take
// more than the lines still to come. From then on each batch gives its records' memory back as
// it is cleared, and those waiting for use go, so that the batches hold no more than their
// lines as the loading ends.
void TWexlin::ReleaseBatchesNearEnd() {
    if (!FBatchPool || FBatchMemory.Release.load(std::memory_order_relaxed)) {
        return;
    }
    const auto loaded = static_cast<std::uint64_t>(LoadedBytes.load(std::memory_order_relaxed));
    const auto total = static_cast<std::uint64_t>(BytesToLoad.load(std::memory_order_relaxed));
    const std::uint64_t held = std::uint64_t{FBatchMemory.Batches.load(std::memory_order_relaxed)} *
                               TTableBatch::RecordBytes;
    if (total > loaded && total - loaded > held) {
        return;
    }
    FBatchMemory.Release.store(true, std::memory_order_relaxed);
    FBatchPool->DropCleared();
}

// Most lines go into the table's room at once, within the budget: those take the few steps
// here, and every other line the whole way.
void TWexlin::StoreLine(std::string_view line) {
    if (FFirstLines) {
        StoreFirstLine(line);
        return;
    }
    if (FLines->MemoryUsed() + sizeof(TLineRecord) + line.size() <= MemoryBudget &&
        FLines->TryAddShort(line)) {
        ++(FLoadingExclude ? FExcludeInTable : FLineCount);
        return;
    }
    StoreAnyLine(line);
}

// A batch that fits within the budget goes into the table whole, its records copied there on a
// reader's thread; any other goes line by line, as lines read one at a time go (a spill on the
// way where the budget says so), once the table holds all records of the batches before it.
void TWexlin::StoreBatch(TTableBatch& batch, TBatchReader& reader) {
    const std::size_t lines = batch.Lines.Size();
    if (FFirstLines) {
        StoreFirstBatch(batch.Lines);
        return;
    }
    if (FLines->Size() + lines <= FLines->MaxCapacity() &&
        FLines->MemoryUsed() + batch.Lines.MemoryUsed() <= MemoryBudget) {
        try {
            batch.Place = FLines->TakeTexts(batch.Lines);
            if (FLoadingExclude) {
                FExcludeInTable += lines;
            } else {
                FLineCount += lines;
            }
            return;
        } catch (const std::bad_alloc&) {
            // The system gives less than the budget: line by line deals with that.
        }
    }
    reader.ClearGivenBack();
    for (const TLineRecord& record : batch.Lines.Records()) {
        StoreLine(record.View());
    }
}

// A line that would take the lines held beyond the budget (or the table beyond its largest
// size) first sends what is held to a sorted run on the disk.
void TWexlin::StoreAnyLine(std::string_view line) {
    const bool full = FLines->Size() == FLines->MaxCapacity();
    const std::uint64_t needed = FLines->MemoryUsed() + sizeof(TLineRecord) + line.size();
    if (full || (needed > MemoryBudget && FLines->Size() > 0)) {
        SpillLines();
    }
    try {
        FLines->Add(line);
    } catch (const std::bad_alloc&) {
        // The system gives less than the budget (a limit on the process, the budget set too
        // high): what is held goes to the disk, and only a line that does not fit into memory
        // emptied of everything else ends the run.
        FMemoryTight = true;
        if (FLines->Size() > 0) {
            SpillLines();
        }
        AddToEmptyTable(line);
    }
    if (FLoadingExclude) {
        ++FExcludeInTable;
    } else {
        ++FLineCount;
    }
}

// A run that keeps the input order takes a batch's records on the job's thread, none of them into
// the line table: within the budget all at once (an input's lines to be looked up on several
// threads with those before them), beyond it line by line, once the lines waiting to be looked
// up are groups and have made room.
void TWexlin::StoreFirstBatch(TLineTable& batch) {
    const std::size_t lines = batch.Size();
    const auto fits = [&] {
        return FFirstLines->MemoryUsed() + batch.MemoryUsed() <= MemoryBudget &&
               FFirstLines->Fits(lines);
    };
    if (!fits()) {
        FFirstLines->Settle();
    }
    if (!fits()) {
        for (const TLineRecord& record : batch.Records()) {
            StoreFirstLine(record.View());
        }
        return;
    }
    if (FLoadingExclude) {
        FFirstLines->AddAll(batch.Records(), true);
    } else {
        FFirstLines->TakeAll(batch);
        FLineCount += lines;
        if (FStreamed) {
            StreamFirstLines();
        }
    }
}

// A run that keeps the input order holds each line's group once, as it is loaded.
void TWexlin::StoreFirstLine(std::string_view line) {
    if (!FFirstLines->Fits(1)) {
        SpillFirstLines();
    }
    FFirstLines->Add(line, FLoadingExclude);
    if (!FLoadingExclude) {
        ++FLineCount;
        // Lines added one by one are groups at once: they are written every so many.
        constexpr std::uint64_t StreamEveryLines = std::uint64_t{1} << 16;
        if (FStreamed && FLineCount % StreamEveryLines == 0) {
            StreamFirstLines();
        }
    }
    if (FFirstLines->MemoryUsed() > MemoryBudget) {
        SpillFirstLines();
    }
}

// The groups held go to a run on the disk, each with its place, and the table starts again.
void TWexlin::SpillFirstLines() {
    DropStreaming();
    FSpillReserve.reset();
    if (!FFirstRuns) {
        FFirstRuns = std::make_unique<TFirstLineRuns>(TemporaryFolder, CaseSensitive,
                                                      GroupRules.NeedsCounts(), OpenRuns(),
                                                      MemoryBudget / 4, Aborted, Threads());
    }
    FFirstRuns->Add(*FFirstLines);
    HoldSpillReserve();
}

// Written while loading: a plain run that keeps the input order, into an ordinary output file
// (its new content goes beside it until the run ends well, an append is cut back when it does
// not), which is none of the lists read, and whose inputs look like fitting into the budget: a
// run that spills gives the written part up, as the runs give every group back in the write
// phase.
bool TWexlin::MayStreamFirstLines() const {
    constexpr std::uint64_t BudgetPerInputByte = 4;
    const auto anyOf = [](const std::vector<bool>& marks) {
        return std::find(marks.begin(), marks.end(), true) != marks.end();
    };
    return FFirstLines && GroupRules.Plain() && !FMemoryTight && !OutputFile.empty() &&
           (!FOutputNamedAs.Name || OrdinaryFileSize(OutputFile)) && !anyOf(FOutputAmongInputs) &&
           !anyOf(FOutputAmongExcludes) && FLoadMeter.Known <= MemoryBudget / BudgetPerInputByte;
}

// An output that cannot be opened now is left to the write phase, which tells why.
void TWexlin::StartStreaming() {
    auto file = std::make_unique<TTextLineFile>();
    try {
        OpenOutput(*file, false);
        std::optional<TTextCut> behindMarker = AppendedBehind(*file);
        file->EnableWriteBehind();
        FStreamed = TStreamedOutput{std::move(file), behindMarker, 0};
    } catch (const EInOutError&) {
        file->Discard();
    }
}

// The groups looked up since the last call go out behind those written. A write that fails
// gives the output up here; the write phase writes it anew and tells of the failure.
void TWexlin::StreamFirstLines() {
    const std::span<const TLineRecord> groups = FFirstLines->SettledInputs();
    TTextLineFile& output = *FStreamed->File;
    try {
        for (std::size_t i = FStreamed->Written; i < groups.size(); ++i) {
            FetchWholeAheadOf(&groups[i], groups.data() + groups.size());
            output.WriteLineBytes(groups[i].View());
        }
        FStreamed->Written = groups.size();
    } catch (const EInOutError&) {
        DropStreaming();
    }
}

void TWexlin::DropStreaming() noexcept {
    if (FStreamed) {
        FStreamed->File->Discard();
        FStreamed.reset();
    }
}

// Where a line does not fit even into the emptied table, the room that the table keeps for its
// records crowds out the text of long lines: the table is made anew with half that room, as
// often as it takes. Last, the line takes the spill reserve's place; only the next spill misses
// it then.
void TWexlin::AddToEmptyTable(std::string_view line) {
    for (;;) {
        try {
            FLines->Add(line);
            return;
        } catch (const std::bad_alloc&) {
            const std::size_t records = FLines->MaxCapacity() / 2;
            if (records >= TLineTable::GrowthStep) {
                FLines.reset();
                FLines = std::make_unique<TLineTable>(records);
            } else if (FSpillReserve) {
                FSpillReserve.reset();
            } else {
                throw;
            }
        }
    }
}

// The memory a spill takes comes out of the reserve, which is given up first; the lines held
// make room for it again once they are on the disk.
void TWexlin::SpillLines() {
    FSpillReserve.reset();
    if (!FRuns) {
        FRuns = std::make_unique<TRunStore>(TemporaryFolder, CaseSensitive, Aborted, OpenRuns(),
                                            !ExcludeFiles.empty(), GroupRules.NeedsCounts());
    }
    if (FMemoryTight) {
        FRuns->SetMemoryTight();
    }
    // The run is written from the sorted front while the sort goes on; a run that cannot be
    // written stops the sort before the failure goes on, so no thread works on the table after.
    SortLines();
    try {
        if (!Aborted.load(std::memory_order_relaxed)) {
            FRuns->Add(TableExcludes(), TableInputs(),
                       [this](std::size_t known) { return FSorting->SortedFront(known); });
        }
    } catch (...) {
        FSorting.reset();
        throw;
    }
    FSorting->Finish();
    FSorting.reset();
    FLines->Clear();
    FExcludeInTable = 0;
    HoldSpillReserve();
}

// A thread's stack is memory too: once the system gives less than the budget, the job starts no
// more threads of its own than it must.
unsigned TWexlin::Threads() const noexcept {
    return FMemoryTight ? 1u : SortThreads;
}

// Every sorted run holds a file open; a limit on open files that leaves room for too few of
// them to merge two into a third ends the run, and says why.
std::size_t TWexlin::OpenRuns() const {
    std::size_t runs = OpenRunLimit;
    if (runs == 0) {
        const std::size_t taken = OpenFileCount() + OtherOpenFiles;
        runs = FOpenFileLimit > taken ? FOpenFileLimit - taken : 0;
    }
    if (runs < TRunStore::MinOpenRuns) {
        throw ETemporaryFile(ioc::TooManyOpenFiles);
    }
    return runs;
}

// Without the reserve (the system refuses even that much) a spill makes do with what the
// system gives then.
void TWexlin::HoldSpillReserve() noexcept {
    try {
        FSpillReserve = std::make_unique_for_overwrite<std::uint8_t[]>(SpillReserveBytes);
    } catch (const std::bad_alloc&) {
        FSpillReserve.reset();
    }
}

std::span<TLineRecord> TWexlin::TableExcludes() noexcept {
    return FLines->Records().first(FExcludeInTable);
}

std::span<TLineRecord> TWexlin::TableInputs() noexcept {
    return FLines->Records().subspan(FExcludeInTable);
}

// A list that is also an input or an exclude file is only ever replaced whole. Where its folder
// takes no new file it could only be emptied and written again in place, and an abort, a kill or a
// failure half-way would leave a part of it: the run ends before it loads anything. The folder is
// asked first: looking for the output among thousands of inputs would cost a look at each of them,
// and is needed only where the folder refuses.
void TWexlin::CheckOutputReplaceable() {
    if (OutputMode != omOverwrite || !FOutputIdentity) {
        return;
    }
    try {
        CheckReplaceable(OutputFile);
    } catch (const EInOutError& error) {
        const auto marked = [](bool isOutput) { return isOutput; };
        if (std::none_of(FOutputAmongInputs.begin(), FOutputAmongInputs.end(), marked) &&
            std::none_of(FOutputAmongExcludes.begin(), FOutputAmongExcludes.end(), marked)) {
            return;
        }
        OutputReport = {otNoNewFile, error.Code, error.SystemError, {}};
        throw;
    }
}

// Standard input is the output when it reads the output's file.
bool TWexlin::IsOutputFile(const std::string& path) const {
    if (!FOutputIdentity) {
        return false;
    }
    const auto identity = path.empty() ? IdentityOfStandardInput() : IdentityOf(path);
    return identity && identity->SameFile(*FOutputIdentity);
}

// Asked once, as the run begins: another program may put another file at the output's path
// before that path's turn to be read comes, and that one is not the list the run is to keep
// whole. Only an ordinary output file can be among the lists.
std::vector<bool> TWexlin::MarkOutputAmong(const std::vector<std::string>& paths) const {
    std::vector<bool> marks(paths.size(), false);
    if (!FOutputIdentity || OutputFile.empty() || !OrdinaryFileSize(OutputFile)) {
        return marks;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        marks[i] = IsOutputFile(paths[i]);
    }
    return marks;
}

// The list opened in its turn must be the one that its path named as the run began, and read
// from its first byte, or the run would write back lines of another file, or a part of it.
void TWexlin::CheckLoadedOutput(const TFileIdentity& opened, bool fromStandardInput) {
    if (!FOutputIdentity || !opened.SameFile(*FOutputIdentity)) {
        OutputReport = {otListReplaced, 0, 0, {}};
        throw EOutputUnread();
    }
    if (fromStandardInput && !StandardInputAtStart()) {
        OutputReport = {otListNotWhole, 0, 0, {}};
        throw EOutputUnread();
    }
}

// A file that cannot be opened or read is passed over: the lines it gave stay, the rest of it
// is lost, and the run goes on with the next file. Not so an exclude file: a run that goes on
// without it would write the very lines it was to leave out. Nor the output file: a run that
// goes on without all of its lines would replace it by less than it held. The same holds for a
// list whose text ends at a marker before its end, which lists gathered from many places often
// hold: any other input or exclude file gives its lines up to the marker and is told of, but
// the output is not replaced by its lines before the marker. Memory running out ends the run,
// whichever file it meets.
void TWexlin::LoadFile(const std::string& path, bool exclude, bool markedOutput,
                       const std::function<void(std::string_view)>& store,
                       std::optional<TFileText> text, bool asText,
                       std::unique_ptr<TTextLineFile> opened) {
    // A compressed stream left out (see Run) is not opened again: a pipe would wait for more.
    if (const auto dropped = FDroppedStreams.find(path); dropped != FDroppedStreams.end()) {
        PassOver(path, exclude, dropped->second);
        return;
    }
    const bool isOutput =
        markedOutput ||
        (text && text->Opened ? FOutputIdentity && text->Identity.SameFile(*FOutputIdentity)
                              : IsOutputFile(path));
    const bool openedAhead = opened != nullptr;
    const std::unique_ptr<TTextLineFile> owned =
        openedAhead ? std::move(opened) : std::make_unique<TTextLineFile>();
    TTextLineFile& file = *owned;
    file.SetStopRequest(&Aborted);
    file.SetLookPastMarker(!(path.empty() && FStandardInputAgain));
    if (FMemoryTight) {
        file.SetReadAhead(TReadAhead::MinAheadBytes);
    }
    std::optional<TTextCut> cut;
    try {
        // Looked at before the open too: a copy that its writer holds locked cannot be opened,
        // and is still no list of the run's.
        if (markedOutput && !text) {
            CheckLoadedOutput(path.empty() ? *FOutputIdentity
                                           : IdentityOf(path).value_or(TFileIdentity{}),
                              path.empty());
        }
        if (text) {
            file.OpenRead(path, std::move(*text));
        } else if (!openedAhead) {
            file.OpenRead(path);
        }
        if (markedOutput) {
            CheckLoadedOutput(file.OpenedAs(), false);
        }
        if (const TPackedKind kind = asText ? TPackedKind::pkNone : file.Packed();
            kind != TPackedKind::pkNone) {
            if (!LoadPacked(path, exclude, store, file.TakePacked(), kind)) {
                LoadFile(path, exclude, markedOutput, store, std::nullopt, true);
            }
            return;
        }
        ReadLinesOf(file, store);
        if (isOutput) {
            FOutputAsRead = file.OpenedAs();
        }
        cut = file.TextCut();
        file.Close();
    } catch (const EInOutError& error) {
        file.Discard();
        if (Aborted.load(std::memory_order_relaxed)) {
            return; // nothing is written after an abort while loading
        }
        if (exclude) {
            ExcludeFailure = TFileFailure{path, error.Code, error.SystemError, {}};
            throw EExcludeUnread();
        }
        if (isOutput) {
            NoteOutputFailure(error);
            throw EOutputUnread();
        }
        SkippedInputs.push_back({path, error.Code, error.SystemError, {}});
        return;
    }
    if (!cut) {
        return;
    }
    if (isOutput) {
        if (OutputMode == omOverwrite) {
            OutputReport = {otCutShort, 0, 0, *cut};
            throw EOutputUnread();
        }
        FOutputCut = cut;
    }
    CutInputs.push_back({path, *cut});
}

// A large input's lines are cut by several readers into batches for the table, where memory
// allows; the rest go line by line.
void TWexlin::ReadLinesOf(TTextLineFile& file, const std::function<void(std::string_view)>& store) {
    if (FSlicing.Readers > 1 && !FMemoryTight) {
        file.ReadLinesSliced(
            FSlicing,
            [this](TLineBatch& taken, TBatchReader& reader) {
                auto& batch = static_cast<TTableBatch&>(taken);
                StoreBatch(batch, reader);
                CountFileBytes(batch.Bytes);
                ReleaseBatchesNearEnd();
                if (reader.InLastSlices()) {
                    OpenAhead();
                }
            },
            store);
    } else {
        file.ReadLines(store);
    }
}

// A compressed file or an archive gives its members as inputs, each named ARCHIVE:MEMBER (a
// compressed stream of one text takes the file's name), read by the text rules. A member that
// cannot be read, or the rest of an archive that fails, is passed over as a file that cannot
// be read is, with the decoder's reason; a member that fails after it gave lines is left out
// whole (see Run). False when the input
// is a text after all: its first bytes look like text, the decoder found nothing in them, and
// it can be read again from its start.
bool TWexlin::LoadPacked(const std::string& path, bool exclude,
                         const std::function<void(std::string_view)>& store, TPackedInput input,
                         TPackedKind kind) {
    const bool mayBeText = LooksLikeText(input.FirstBytes()) && OrdinaryFileSize(path).has_value();
    try {
        // The members of a 7z archive's blocks after the present one, or the parts of a solid
        // block, may be decoded ahead into up to a quarter of the budget, so that several
        // decoders keep busy: 7z's encoder writes a large block in parts of 128 MiB of text,
        // and three of them ahead keep four decoders going.
        constexpr std::uint64_t MaxMembersAhead = std::uint64_t{512} << 20;
        const auto membersAhead = static_cast<std::size_t>(
            FMemoryTight ? 0 : std::min(MemoryBudget / 4, MaxMembersAhead));
        TArchiveReader archive(std::move(input), kind, &Aborted,
                               FMemoryTight ? TReadAhead::MinAheadBytes : TReadAhead::MaxAheadBytes,
                               TemporaryFolder, std::max(FSlicing.Readers, 1u), membersAhead);
        try {
            while (const std::optional<TArchiveMember> member = archive.NextMember()) {
                LoadMember(member->Bare ? path : path + ":" + member->Name, exclude, store,
                           archive);
            }
        } catch (const EArchiveError&) {
            if (mayBeText && !archive.AnyMember()) {
                return false;
            }
            throw;
        }
    } catch (const EArchiveError& error) {
        if (!Aborted.load(std::memory_order_relaxed)) {
            PassOver(path, exclude, error.what());
        }
    }
    return true;
}

void TWexlin::LoadMember(const std::string& name, bool exclude,
                         const std::function<void(std::string_view)>& store,
                         TArchiveReader& archive) {
    if (const auto dropped = FDroppedStreams.find(name); dropped != FDroppedStreams.end()) {
        PassOver(name, exclude, dropped->second); // its bytes are passed by with the next member
        return;
    }
    TTextLineFile member;
    member.OpenStream(name, [&archive] { return archive.NextBlock(); });
    std::optional<TTextCut> cut;
    const std::uint64_t linesBefore = FLineCount;
    try {
        if (const TPackedKind inner = member.Packed(); inner != TPackedKind::pkNone) {
            member.Close();
            PassOver(name, exclude,
                     std::string("it is ") + PackedKindName(inner) +
                         " data, which is not opened further");
            return;
        }
        ReadLinesOf(member, store);
        cut = member.TextCut();
        member.Close();
    } catch (const EArchiveError& error) {
        member.Discard();
        if (!Aborted.load(std::memory_order_relaxed)) {
            if (!exclude && FLineCount > linesBefore) {
                FDroppedStreams.emplace(name, error.what());
                FLoadAgain = true;
            }
            PassOver(name, exclude, error.what());
        }
        return;
    }
    if (cut) {
        CutInputs.push_back({name, *cut});
    }
}

// An exclude file that cannot be read whole ends the run, as in LoadFile.
void TWexlin::PassOver(const std::string& name, bool exclude, const std::string& reason) {
    const TFileFailure failure{name, ioc::InvalidData, 0, reason};
    if (exclude) {
        ExcludeFailure = failure;
        throw EExcludeUnread();
    }
    SkippedInputs.push_back(failure);
}

// The exclude lines and the input lines are sorted apart, each in place, and merged as they are
// written. The exclude lines are sorted first, as the write phase looks each line up among them;
// the input lines' sort goes on on threads of its own while the write phase begins, so that the
// output is opened and the first lines written as soon as the front of the table is in order.
void TWexlin::SortLines() {
    if (FFirstLines) {
        return; // its lines are in their order already
    }
    const std::size_t shared = FLines->SharedPrefix();
    SortLineRecords(TableExcludes(), CaseSensitive, Aborted, Threads(), shared);
    // The write phase writes from the sorted front while the sort goes on, and the thread that
    // makes the calls is what the whole run waits for: once the first pass, which the writing
    // waits for anyway, is done, the sort leaves it a core, and on more than four cores the
    // job's thread, which hands it the lines, one more. On two cores the one sort thread left
    // still sorts ahead of the writing; two would take half the writer's core.
    const unsigned threads = FMemoryTight ? 0u : SortThreads;
    FSorting = std::make_unique<TLineSorting>(TableInputs(), CaseSensitive, Aborted,
                                              RestSortThreads(threads), shared, threads);
}

// The sort's threads after its first pass, of `threads` (see SortLines).
unsigned TWexlin::RestSortThreads(unsigned threads) noexcept {
    if (threads > 4) {
        return threads - 2;
    }
    return threads > 1 ? threads - 1 : threads;
}

// Lines read from the output file are only written back over it while it holds what was read:
// another run may have put its own lines there since.
void TWexlin::CheckOutputUnchanged() {
    if (!FOutputAsRead || OutputMode != omOverwrite) {
        return;
    }
    const auto now = IdentityOf(OutputFile);
    if (now && !now->SameFile(*FOutputAsRead)) {
        OutputReport = {otListReplaced, 0, 0, {}};
        throw EOutputUnread();
    }
    if (!now || !now->Unchanged(*FOutputAsRead)) {
        OutputReport = {otChanged, 0, 0, {}};
        throw EOutputUnread();
    }
}

bool TWexlin::WriteUniqueLines(std::int64_t& removed) {
    removed = 0;
    // An input that the output's path came to name during the loading was read as the output.
    if (Aborted.load(std::memory_order_relaxed) || FOutputAsRead) {
        DropStreaming();
    }
    if (Aborted.load(std::memory_order_relaxed)) {
        return true; // the output keeps its content
    }
    // The merge and the output's buffers take the reserve's place.
    FSpillReserve.reset();
    CheckOutputUnchanged();
    const std::optional<TStreamedOutput> streamed = std::exchange(FStreamed, std::nullopt);
    TTextLineFile fresh;
    TTextLineFile& output = streamed ? *streamed->File : fresh;
    // The list read as an input is replaced only by the whole merge, and only while it still
    // holds what was read.
    const bool replacingList = FOutputAsRead && OutputMode == omOverwrite;
    try {
        if (!streamed) {
            OpenOutput(output, replacingList);
        }
    } catch (const EInOutError& error) {
        // An abort that ends a wait for the output's reader is no failure of the output.
        if (error.Code == ioc::OperationAborted) {
            return true;
        }
        NoteOutputFailure(error);
        NoteReplacedOutput(error, replacingList);
        return false;
    }
    try {
        const std::optional<TTextCut> behindMarker =
            streamed ? streamed->BehindMarker : AppendedBehind(output);
        if (!FMemoryTight) {
            output.EnableWriteBehind();
        }
        RaiseCount(OnMaxProgress, static_cast<std::int64_t>(FLineCount) - 1);
        TWriteCount count;
        if (FFirstLines) {
            count = WriteFirstLines(output, streamed ? streamed->Written : 0);
        } else if (!GroupRules.Plain()) {
            count = WriteGroups(output);
        } else {
            count = FRuns ? WriteMerge(output) : WriteTable(output);
        }
        removed = static_cast<std::int64_t>(count.Handled - count.Written - count.Excluded -
                                            count.OutsideLength - count.LeftByCount);
        ExcludedLines = count.Excluded;
        OutsideLengthLines = count.OutsideLength;
        LeftByCountLines = count.LeftByCount;
        WrittenLines = count.Written;
        // An aborted run leaves an ordinary file as it was; what went to a device or a pipe
        // stays there. Close decides once more, at the last moment the old content can stay.
        if (Aborted.load(std::memory_order_relaxed)) {
            output.Discard();
        } else {
            output.Close();
            FOutputCommitted = true;
            AppendedBehindMarker = behindMarker;
        }
        return true;
    } catch (const ETemporaryFile&) {
        output.Discard();
        throw;
    } catch (const std::bad_alloc&) {
        output.Discard();
        throw;
    } catch (const EInOutError& error) {
        output.Discard();
        if (Aborted.load(std::memory_order_relaxed)) {
            return true;
        }
        if (replacingList && error.Code == ioc::SharingViolation) {
            OutputReport = {otChanged, 0, 0, {}};
            throw EOutputUnread();
        }
        NoteOutputFailure(error);
        NoteReplacedOutput(error, replacingList);
        return false;
    } catch (...) {
        output.Discard();
        return Aborted.load(std::memory_order_relaxed);
    }
}

// Created or emptied, or extended where the run appends to an existing file; only ever where the
// output's path led as the run began.
void TWexlin::OpenOutput(TTextLineFile& output, bool replacingList) {
    output.SetStopRequest(&Aborted);
    output.SetLineBreak(LineBreak);
    const std::optional<TPathIdentity> namedAs =
        OutputFile.empty() ? std::nullopt : std::optional(FOutputNamedAs);
    if (OutputMode == omAppend && IsExistingFile(OutputFile)) {
        output.OpenAppend(OutputFile, namedAs);
    } else {
        output.OpenRewrite(OutputFile, replacingList ? FOutputAsRead : std::nullopt, namedAs);
    }
}

// Appending keeps a marker that stands before the output's last bytes (the tail that the append
// looks at): the new lines then follow it, where readers of the list stop. A list read as an
// input is known already; any other is looked through up to its tail.
std::optional<TTextCut> TWexlin::AppendedBehind(TTextLineFile& output) {
    if (OutputMode != omAppend) {
        return std::nullopt;
    }
    if (!FOutputAsRead) {
        return output.MarkerBeforeTail();
    }
    const std::uint64_t size = FOutputAsRead->Size;
    const std::uint64_t tail =
        size < TTextLineFile::BufferSize ? 0 : size - TTextLineFile::BufferSize;
    if (FOutputCut && FOutputCut->MarkerOffset < tail) {
        return FOutputCut;
    }
    return std::nullopt;
}

// The sorted input records of the table, from the front while the sort goes on: visit(record,
// same) for the first record of each stretch of records that are the same 16 bytes, with the
// number of them, so the repeats of a short word or of a long line side by side are passed over
// without their text. Returns the records gone through: all of them unless the run was aborted.
template <class TVisit> std::uint64_t TWexlin::WalkTable(TVisit visit) {
    const std::span<TLineRecord> records = TableInputs();
    std::size_t handled = 0;
    std::size_t sorted = 0;
    while (handled < records.size()) {
        const std::size_t at = handled;
        if (Aborted.load(std::memory_order_relaxed)) {
            break;
        }
        if (at == sorted) {
            sorted = FSorting->SortedFront(sorted);
            if (at == sorted) {
                break; // the sort stopped: the rest is in no order
            }
            FetchFirst(&records[at], records.data() + sorted, 0);
        }
        // Only records of the sorted front are read: the sort may still move those past it.
        const TLineRecord& record = records[at];
        FetchWholeAheadOf(&record, records.data() + sorted);
        std::size_t next = at + 1;
        while (next < sorted && records[next].SameRecord(record)) {
            ++next;
        }
        visit(record, next - at);
        handled = next;
        Progress.store(static_cast<std::int64_t>(handled), std::memory_order_relaxed);
    }
    FSorting->Finish();
    return handled;
}

// All lines in memory: the table's input lines are written straight, each line unless it
// repeats the one written before it, or an exclude line is the same. The previous line starts
// empty, so empty lines are never written and count as left out.
//
// The write-behind's blocks fill as the table is at its fullest: the records written, of which
// only the last one is looked at again, give their memory back every ForgetStep records, so
// that the blocks take the place of records instead of adding to the peak.
TWexlin::TWriteCount TWexlin::WriteTable(TTextLineFile& output) {
    constexpr std::size_t ForgetStep = std::size_t{1} << 16;
    TRecordFilter filter(CaseSensitive);
    TExcludeLookup excludes(TableExcludes(), CaseSensitive);
    const TLineRecord* const first = TableInputs().data();
    std::size_t forgotten = 0; // the inputs' records before it are given back
    std::size_t previous = 0;  // the record visited last, which the filter holds
    TWriteCount count;
    count.Handled = WalkTable([&](const TLineRecord& record, std::size_t) {
        if (previous - forgotten >= ForgetStep) {
            FLines->ForgetRecords(FExcludeInTable + forgotten, FExcludeInTable + previous);
            forgotten = previous;
        }
        previous = static_cast<std::size_t>(&record - first);
        if (filter.Keep(record)) {
            const std::string_view line = record.View();
            if (excludes.Holds(line)) {
                ++count.Excluded;
            } else {
                output.WriteLineBytes(line);
                ++count.Written;
            }
        }
    });
    return count;
}

// As WriteTable, but a group goes to the rules only once its last record has passed, with the
// number of its records. The table's records stay where they are until the write phase ends.
TWexlin::TWriteCount TWexlin::WriteTableGroups(TGroupOutput& groups) {
    TRecordFilter filter(CaseSensitive);
    TExcludeLookup excludes(TableExcludes(), CaseSensitive);
    // The group under way, and its records so far; empty lines come first and are in none.
    const TLineRecord* group = nullptr;
    std::uint64_t groupLines = 0;
    const auto take = [&] {
        const std::string_view line = group->View();
        groups.Take(line, groupLines, excludes.Holds(line));
    };
    TWriteCount count;
    count.Handled = WalkTable([&](const TLineRecord& record, std::size_t same) {
        if (filter.Keep(record)) {
            if (group != nullptr) {
                take();
            }
            group = &record;
            groupLines = 0;
        }
        groupLines += group != nullptr ? same : 0;
    });
    if (group != nullptr && count.Handled == TableInputs().size()) {
        take();
    }
    return count;
}

// Lines on the disk too: the runs and the table's two parts are merged, and the merged stream
// is handed to take group by group (the lines the same by the run's rule), with the number of
// input lines of each where counted. The runs hold each of their groups once, so Progress counts
// the lines merged in proportion to all loaded. Returns the input lines gone through, in that
// proportion where the run was aborted.
template <class TTake> std::uint64_t TWexlin::MergeGroups(bool counted, TTake take) {
    FSorting->Finish();
    std::vector<std::unique_ptr<TRunReader>> readers = FRuns->OpenReaders();
    TRecordSource inputs(TableInputs(), lmInput);
    TRecordSource excludes(TableExcludes(), lmExclude);
    std::vector<TLineSource*> sources{&inputs, &excludes};
    std::uint64_t toMerge = FLines->Size();
    for (const auto& reader : readers) {
        sources.push_back(reader.get());
    }
    toMerge += FRuns->Lines();
    TLineMerger merger(std::move(sources), CaseSensitive);
    const double scale =
        static_cast<double>(FLineCount) / static_cast<double>(std::max<std::uint64_t>(toMerge, 1));
    TLineGrouper grouper(CaseSensitive);
    std::uint64_t merged = 0;
    while (merger.Next()) {
        if (Aborted.load(std::memory_order_relaxed)) {
            break;
        }
        if (const auto group = grouper.Add(merger.Line(), merger.Marks(), merger.Prefix(),
                                           counted ? merger.Count() : 1)) {
            take(*group);
        }
        Progress.store(static_cast<std::int64_t>(static_cast<double>(++merged) * scale),
                       std::memory_order_relaxed);
    }
    if (Aborted.load(std::memory_order_relaxed)) {
        return static_cast<std::uint64_t>(static_cast<double>(merged) * scale);
    }
    if (const auto group = grouper.Finish()) {
        take(*group);
    }
    Progress.store(static_cast<std::int64_t>(FLineCount), std::memory_order_relaxed);
    return FLineCount;
}

// A group is written, as its first line, when the inputs gave any of its lines and no exclude
// file did.
TWexlin::TWriteCount TWexlin::WriteMerge(TTextLineFile& output) {
    TWriteCount count;
    const std::uint64_t handled = MergeGroups(false, [&](const TLineGroup& group) {
        if ((group.Marks & lmInput) == 0) {
            return;
        }
        if ((group.Marks & lmExclude) != 0) {
            ++count.Excluded;
            return;
        }
        output.WriteLineBytes(group.First);
        ++count.Written;
    });
    count.Handled = std::max(handled, count.Written + count.Excluded);
    return count;
}

// The groups that the inputs gave any line of go to the rules, with the number of those lines.
TWexlin::TWriteCount TWexlin::WriteMergeGroups(TGroupOutput& groups) {
    TWriteCount count;
    count.Handled = MergeGroups(GroupRules.NeedsCounts(), [&](const TLineGroup& group) {
        if ((group.Marks & lmInput) != 0) {
            groups.Take(group.First, group.Count, (group.Marks & lmExclude) != 0);
        }
    });
    return count;
}

// What the groups held by count may take: in memory half the budget, as they keep their lines
// where the table holds them. In a merge they are copied, while the table's last part, the
// merge's read buffers and the output's take the budget and a little more: an eighth of it.
std::uint64_t TWexlin::HeldMemory() const noexcept {
    return FRuns || FFirstRuns ? MemoryBudget / 8 : MemoryBudget / 2;
}

// The output with rules beyond the plain one: the groups held by count go to the disk beyond
// HeldMemory.
TWexlin::TWriteCount TWexlin::WriteGroups(TTextLineFile& output) {
    TGroupOutput groups(output, GroupRules, !FRuns, TemporaryFolder, HeldMemory(), Aborted);
    TWriteCount count = FRuns ? WriteMergeGroups(groups) : WriteTableGroups(groups);
    if (!Aborted.load(std::memory_order_relaxed)) {
        groups.Finish();
    }
    count.TakeTally(groups.Tally());
    count.Handled = std::max(count.Handled, count.Written + count.Excluded + count.OutsideLength +
                                                count.LeftByCount);
    return count;
}

// The groups in the order met: written straight, or given to the rules with their counts, and
// after them the exclude lines that an input line repeats, which only the rules' tally takes.
// Progress counts the groups gone through in proportion to the lines loaded. The first
// `written` groups went out while the inputs loaded.
TWexlin::TWriteCount TWexlin::WriteFirstLines(TTextLineFile& output, std::size_t written) {
    if (FFirstRuns) {
        return WriteFirstLineRuns(output);
    }
    constexpr std::size_t AbortCheckLines = 4096;
    const std::span<const TLineRecord> inputs = FFirstLines->Inputs();
    const double scale = static_cast<double>(FLineCount) /
                         static_cast<double>(std::max<std::size_t>(inputs.size(), 1));
    std::optional<TGroupOutput> groups;
    if (!GroupRules.Plain()) {
        groups.emplace(output, GroupRules, true, TemporaryFolder, HeldMemory(), Aborted);
    }
    TWriteCount count;
    for (std::size_t i = written; i < inputs.size(); ++i) {
        if ((i - written) % AbortCheckLines == 0) {
            if (Aborted.load(std::memory_order_relaxed)) {
                count.Handled = static_cast<std::uint64_t>(static_cast<double>(i) * scale);
                return count;
            }
            Progress.store(static_cast<std::int64_t>(static_cast<double>(i) * scale),
                           std::memory_order_relaxed);
        }
        FetchWholeAheadOf(&inputs[i], inputs.data() + inputs.size());
        if (groups) {
            groups->Take(inputs[i].View(), FFirstLines->Count(i), false);
        } else {
            output.WriteLineBytes(inputs[i].View());
        }
    }
    const std::span<const TLineRecord> excludes = FFirstLines->Excludes();
    std::uint64_t excluded = 0;
    for (std::size_t i = 0; i < excludes.size(); ++i) {
        if (FFirstLines->Hit(i)) {
            ++excluded;
            if (groups) {
                groups->Take(excludes[i].View(), 0, true);
            }
        }
    }
    if (groups) {
        groups->Finish();
        count.TakeTally(groups->Tally());
    } else {
        count.Written = inputs.size();
        count.Excluded = excluded;
    }
    count.Handled = FLineCount;
    Progress.store(static_cast<std::int64_t>(FLineCount), std::memory_order_relaxed);
    return count;
}

// Beyond the budget: the groups held go to the runs too, and the runs give the groups back in
// the order met. Their lines are gone once given, so the rules copy those they hold by count.
TWexlin::TWriteCount TWexlin::WriteFirstLineRuns(TTextLineFile& output) {
    if (!FFirstLines->Inputs().empty() || !FFirstLines->Excludes().empty()) {
        SpillFirstLines();
    }
    FSpillReserve.reset();
    std::optional<TGroupOutput> groups;
    if (!GroupRules.Plain()) {
        groups.emplace(output, GroupRules, false, TemporaryFolder, HeldMemory(), Aborted);
    }
    TWriteCount count;
    const bool whole = FFirstRuns->Write(
        [&](std::string_view line, std::uint64_t lines, bool excluded) {
            if (groups) {
                groups->Take(line, lines, excluded);
            } else if (excluded) {
                ++count.Excluded;
            } else {
                output.WriteLineBytes(line);
                ++count.Written;
            }
        },
        [&](double done) {
            Progress.store(static_cast<std::int64_t>(done * static_cast<double>(FLineCount)),
                           std::memory_order_relaxed);
        });
    if (!whole) {
        // Aborted: the output is given up, and the lines counted so far are all that were gone
        // through.
        count.Handled = count.Written + count.Excluded;
        return count;
    }
    if (groups) {
        groups->Finish();
        count.TakeTally(groups->Tally());
    }
    count.Handled = FLineCount;
    Progress.store(static_cast<std::int64_t>(FLineCount), std::memory_order_relaxed);
    return count;
}
