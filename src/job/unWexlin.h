#pragma once

#include "../rtl/unThread.h"
#include "../system/unSystemFile.h"
#include "../textlines/unTextLineFile.h"
#include "unFirstLineRuns.h"
#include "unFirstLines.h"
#include "unGroupOutput.h"
#include "unLineTable.h"
#include "unRunStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TLineSorting;
class TTableBatch;

enum TOutputMode : std::uint8_t { omOverwrite = 0, omAppend = 1 };

// The phase a run is in; each begins with its OnStatus notification.
enum TRunPhase : std::uint8_t { rpStarting, rpLoading, rpSorting, rpWriting };

// A file that the run could not read, wholly or from some point on, with the code of the
// failure (EInOutError's codes) and the system's own number for it. A compressed file or an
// archive, or a member of one (named ARCHIVE:MEMBER), that could not be read has the code
// ioc::InvalidData and the reason its decoder gave.
struct TFileFailure {
    std::string Path;
    std::int32_t Code = 0;
    std::int32_t SystemError = 0;
    std::string Reason;
};
// An input file that the run passed over.
using TSkippedInput = TFileFailure;

// An input or exclude file whose text ended at an end-of-text marker with bytes after it: by the
// text rules those bytes took no part in the run.
struct TCutInput {
    std::string Path;
    TTextCut Cut;
};

// Why the output file could not be read or written, beyond the fixed message of the final
// notification, for a front end that tells more.
enum TOutputTrouble : std::uint8_t {
    otNone,
    otFailure,      // the file layer failed on it: Code and SystemError say why
    otCutShort,     // the list that is also an input holds an end-of-text marker before its end
    otChanged,      // the list that is also an input changed after it was read
    otNoNewFile,    // the list that is also an input is in a folder that takes no new file
    otPacked,       // the output file is compressed or an archive: Packed says which
    otReplaced,     // the output's path names another file, or a link, than when the run began
    otListReplaced, // the list that is also an input was replaced by another file during the run
    otListNotWhole, // the list given as standard input was not read from its first byte
};

struct TOutputReport {
    TOutputTrouble Trouble = otNone;
    std::int32_t Code = 0;
    std::int32_t SystemError = 0;
    TTextCut Cut; // for otCutShort
    TPackedKind Packed = TPackedKind::pkNone;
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
    using TCountEvent = std::function<void(TWexlin& sender, std::int64_t value)>;
    using TTextEvent = std::function<void(TWexlin& sender, const std::string& text)>;

    TWexlin();
    ~TWexlin() override;

    // Settings, written before Start and only read afterwards.
    std::string OutputFile;
    TOutputMode OutputMode = omOverwrite;
    bool CaseSensitive = false;
    std::vector<std::string> InputFiles;
    // The lists whose lines are left out: a line of the inputs that is the same, by the run's
    // rule, as a line of any of them is not written, and they give no line of their own. Each
    // must be read whole: one that cannot be ends the run before anything is written. Read
    // before the inputs, and counted with them in the loading phase's progress.
    std::vector<std::string> ExcludeFiles;
    // What ends each output line.
    TLineBreak LineBreak = lbCrLf;
    // What the output makes of each group of the same lines beyond writing it once: counts, a
    // rule by count, the order by count, length limits. By default none of them.
    TGroupRules GroupRules;
    // Each line once where it first occurs, instead of in sorted order: the inputs in the order
    // of InputFiles, each file's lines in its order; of the spellings of one line in a run that
    // ignores case, the one met first. The exclude files and GroupRules apply as in a sorted
    // run; by count, groups of the same count keep this order.
    bool KeepOrder = false;

    // Set by the front end to ask the run to stop; never cleared by the job.
    std::atomic<bool> Aborted{false};
    // Progress of the current phase; written by the job only. Counts are 64-bit: a run may
    // hold billions of lines.
    std::atomic<std::int64_t> Progress{0};
    // The loading phase in bytes, for a front end that shows it finer than file by file (one
    // large input would show no movement): the bytes of the inputs loaded so far, and the bytes
    // to load, that is the sizes of the inputs that have one (ordinary files) and what has been
    // read so far of those that have none (pipes, devices). Written by the job only; Progress
    // and OnMaxProgress keep counting the files.
    std::atomic<std::int64_t> LoadedBytes{0};
    std::atomic<std::int64_t> BytesToLoad{0};
    // The phase, set before its OnStatus notification is raised.
    std::atomic<TRunPhase> Phase{rpStarting};

    TCountEvent OnMaxProgress; // a new maximum for Progress
    TTextEvent OnStatus;       // the text of the phase that begins
    TCountEvent OnFinished;    // final: the run ended; the number of lines left out
    TTextEvent OnError;        // final: the run failed; the message

    // The threads the sort may use; the machine's cores unless set before Start.
    unsigned SortThreads;
    // The threads that read one large input at once, each its own slices of ReadSliceBytes; the
    // processors the process may use unless set before Start. Fewer than two read each input
    // front to back on one thread.
    unsigned ReadThreads;
    std::size_t ReadSliceBytes = TSliceReading().SliceBytes;
    // Inputs up to this size, among several, are read whole ahead of their turn (see
    // TInputPrefetch); larger ones are read in it, by slices where they have two or more.
    std::uint64_t ReadAheadFileBytes = TInputPrefetch::MaxFileBytes;
    // Whether the thread body gives the run's lines back when it ends, after the final
    // notification. A front end that ends the process once the run is told leaves them to the
    // process's end, which takes the memory back whole instead of piece by piece.
    bool ReleaseLinesAtEnd = true;
    // The memory the run's lines may take, in bytes: what is loaded beyond it goes to sorted
    // runs on the disk and is merged back while the output is written. By default half of the
    // memory the process may use, and never less than MinMemoryBudget unless the system's
    // limits leave less (see PlanMemory).
    std::uint64_t MemoryBudget;
    // Where the sorted runs go; by default DefaultTemporaryFolder().
    std::string TemporaryFolder;
    // How many sorted runs the job may hold open at once (each is an open file); 0, the default:
    // as many as the process's limit on open files leaves beside the files already open and
    // those the run still opens. The job raises that limit as far as the system lets it.
    std::size_t OpenRunLimit = 0;

    static constexpr std::uint64_t MinMemoryBudget = std::uint64_t{64} << 20;
    static std::uint64_t DefaultMemoryBudget() noexcept;

    // How a run of this budget (none: the default one) and this many sort threads fits into
    // what the system gives: the memory the process may use (a control group's limit) and the
    // address space it may still take (thread stacks counted). Tight when the whole read-ahead
    // and the sort's threads do not fit beside the budget: the run then reads only a little
    // ahead, sorts on its own thread and merges with small buffers. A default budget is lowered
    // so that the lines, the read-ahead and the reserve stay inside the limits, even below
    // MinMemoryBudget where the limits are that low.
    struct TMemoryPlan {
        std::uint64_t Budget = 0;
        bool Tight = false;
        // False where the memory the process may use is below what even a tight run takes:
        // the run then ends at once with "Out of memory.", as the kernel would otherwise end
        // the process part-way.
        bool Enough = true;
    };
    static TMemoryPlan PlanMemory(std::optional<std::uint64_t> budget, unsigned threads) noexcept;

    // Written by the job before its final notification, for a front end to read in that
    // notification's handler: the inputs passed over and those whose text ended short, in the
    // order met; why the output failed; and, in append mode, where the output read as an input
    // holds an end-of-text marker before the lines appended after its end (readers stop there).
    std::vector<TSkippedInput> SkippedInputs;
    std::vector<TCutInput> CutInputs;
    TOutputReport OutputReport;
    std::optional<TTextCut> AppendedBehindMarker;
    // The lines the output would have held without the exclude files, which it does not hold;
    // and the exclude file that could not be read whole, when that ended the run.
    std::uint64_t ExcludedLines = 0;
    // The lines the write phase wrote to the output.
    std::uint64_t WrittenLines = 0;
    std::optional<TFileFailure> ExcludeFailure;
    // The lines the output would have held without the length limits, and those that the count
    // rule left out (GroupRules), which it does not hold.
    std::uint64_t OutsideLengthLines = 0;
    std::uint64_t LeftByCountLines = 0;
    // Why the sorted runs failed when a run ended with "Unable to write temporary file." (an
    // EInOutError code, 4 when the limit on open files leaves too few for the runs); 0 when the
    // system did not say.
    std::int32_t TemporaryFailureCode = 0;

    // The outcome as the job decided it, for the final notification's handler: true when the run
    // gave up on an abort request, and so left an ordinary output file as it was. An abort that
    // came after the output took its new content does not count: the run finished, and says so.
    bool WasAborted() const noexcept { return FWasAborted; }

protected:
    void Execute() override;

private:
    void Run();
    std::size_t MakeTables();
    std::uint64_t LoadLines();
    bool MayLoadAgain() const;
    void ForgetLoaded();
    void SortLines();
    static unsigned RestSortThreads(unsigned threads) noexcept;
    bool WriteUniqueLines(std::int64_t& removed);
    void OpenOutput(TTextLineFile& output, bool replacingList);

    void BeginPhase(TRunPhase phase, const std::string& text);
    void RaiseCount(const TCountEvent& event, std::int64_t value);
    void RaiseText(const TTextEvent& event, const std::string& text);
    void RaiseFinished(std::int64_t removed);
    void RaiseError(const std::string& message);

    bool IsOutputFile(const std::string& path) const;
    std::vector<bool> MarkOutputAmong(const std::vector<std::string>& paths) const;
    void CheckLoadedOutput(const TFileIdentity& opened, bool fromStandardInput);
    void LoadFile(const std::string& path, bool exclude, bool markedOutput,
                  const std::function<void(std::string_view)>& store, std::optional<TFileText> text,
                  bool asText = false, std::unique_ptr<TTextLineFile> opened = nullptr);
    bool LoadPacked(const std::string& path, bool exclude,
                    const std::function<void(std::string_view)>& store, TPackedInput input,
                    TPackedKind kind);
    void LoadMember(const std::string& name, bool exclude,
                    const std::function<void(std::string_view)>& store, TArchiveReader& archive);
    void ReadLinesOf(TTextLineFile& file, const std::function<void(std::string_view)>& store);
    void PassOver(const std::string& name, bool exclude, const std::string& reason);
    std::unique_ptr<TInputPrefetch> StartPrefetch();
    void OpenAhead();
    void StoreLine(std::string_view line);
    void StoreBatch(TTableBatch& batch, TBatchReader& reader);
    void StoreAnyLine(std::string_view line);
    void StoreFirstLine(std::string_view line);
    void StoreFirstBatch(TLineTable& batch);
    void SpillFirstLines();
    bool MayStreamFirstLines() const;
    void StartStreaming();
    void StreamFirstLines();
    void DropStreaming() noexcept;
    void AddToEmptyTable(std::string_view line);
    void SpillLines();
    void CheckOutputUnchanged();
    void CheckOutputReplaceable();
    void NoteOutputFailure(const EInOutError& error);
    void NoteReplacedOutput(const EInOutError& error, bool list);
    void DecideOutcome() noexcept;
    std::optional<TTextCut> AppendedBehind(TTextLineFile& output);
    std::size_t OpenRuns() const;
    unsigned Threads() const noexcept;
    void HoldSpillReserve() noexcept;
    // The input lines the write phase went through (all of them unless aborted), those written,
    // and the lines it left out for the exclude files, the length limits and the count rule.
    struct TWriteCount {
        std::uint64_t Handled = 0;
        std::uint64_t Written = 0;
        std::uint64_t Excluded = 0;
        std::uint64_t OutsideLength = 0;
        std::uint64_t LeftByCount = 0;
        // The figures of the rules that wrote the output.
        void TakeTally(const TGroupTally& tally) noexcept {
            Written = tally.Written;
            Excluded = tally.Excluded;
            OutsideLength = tally.OutsideLength;
            LeftByCount = tally.LeftByCount;
        }
    };
    TWriteCount WriteTable(TTextLineFile& output);
    TWriteCount WriteMerge(TTextLineFile& output);
    TWriteCount WriteTableGroups(TGroupOutput& groups);
    TWriteCount WriteMergeGroups(TGroupOutput& groups);
    TWriteCount WriteGroups(TTextLineFile& output);
    TWriteCount WriteFirstLines(TTextLineFile& output, std::size_t written = 0);
    TWriteCount WriteFirstLineRuns(TTextLineFile& output);
    std::uint64_t HeldMemory() const noexcept;
    template <class TTake> std::uint64_t MergeGroups(bool counted, TTake take);
    template <class TVisit> std::uint64_t WalkTable(TVisit visit);
    std::span<TLineRecord> TableExcludes() noexcept;
    std::span<TLineRecord> TableInputs() noexcept;

    // The bytes of the loading phase: each file's size as it began (none for a pipe or a
    // device) and their sum, the bytes of the files done, of those without a size among them,
    // and of the file being read, with its size.
    struct TLoadMeter {
        std::vector<std::optional<std::uint64_t>> Sizes;
        std::uint64_t Known = 0;
        std::uint64_t Done = 0;
        std::uint64_t UnsizedDone = 0;
        std::uint64_t InFile = 0;
        std::optional<std::uint64_t> FileSize;
    };
    void BeginFileBytes(std::size_t file) noexcept;
    void CountFileBytes(std::size_t bytes) noexcept;
    void EndFileBytes() noexcept;
    TLoadMeter FLoadMeter;
    // The lines loaded from the inputs, those in memory and those in runs together.
    std::uint64_t FLineCount = 0;
    // The exclude files' lines in the table: its first records, as the exclude files are read
    // before the inputs and the table empties at each spill.
    std::size_t FExcludeInTable = 0;
    bool FLoadingExclude = false;
    // How large inputs are read, set as loading begins.
    TSliceReading FSlicing;
    // The input after the one being loaded, taken from the prefetch or opened with its readers
    // started while that one's last slices are read (see OpenAhead); which input that is, until
    // it has been; and the prefetch of the small inputs while there is one.
    struct TInputAhead {
        std::size_t Input = 0;
        std::optional<TFileText> Text;
        std::unique_ptr<TTextLineFile> File;
    };
    std::optional<TInputAhead> FAhead;
    // The batches of the inputs read by slices, for all of them while loading.
    std::unique_ptr<TBatchPool> FBatchPool;
    std::optional<std::size_t> FAheadDue;
    TInputPrefetch* FPrefetch = nullptr;
    // Set while a list is loaded that standard input is named after again.
    bool FStandardInputAgain = false;
    // Set once the system gave less memory than the budget: the input is then read only a
    // little ahead, and the runs are merged with small buffers, as memory taken there would be
    // missing for the runs and the merge.
    bool FMemoryTight = false;
    // Memory held from the run's start for what writing a sorted run and the merge need (the
    // run writer's buffer, the merges' read buffers, the output's): where the system gives less
    // than the budget, the lines take all the rest. Each spill gives it up before it takes
    // memory, and takes it again once the lines held are gone; the write phase gives it up.
    std::unique_ptr<std::uint8_t[]> FSpillReserve;
    // The process's limit on open files, raised as the run began.
    std::size_t FOpenFileLimit = 0;
    // The lines that did not fit in memory; made at the first spill.
    std::unique_ptr<TRunStore> FRuns;
    // The run's lines: made when the thread body starts, released when it ends.
    std::unique_ptr<TLineTable> FLines;
    // The lines of a run that keeps the input order, in its place (KeepOrder), and those that
    // did not fit in memory, made at the first spill.
    std::unique_ptr<TFirstLines> FFirstLines;
    std::unique_ptr<TFirstLineRuns> FFirstRuns;
    // The output of a plain run that keeps the input order, written while the inputs load: each
    // group is written once the lines before it are looked up, so the writing goes on beside
    // the loading. Its file takes the output's place only as an ordinary write phase's would,
    // when the run ends well; a run that cannot go on this way (a spill, a loading done again,
    // the output read as an input) gives it up and writes the output in the write phase.
    struct TStreamedOutput {
        std::unique_ptr<TTextLineFile> File;
        std::optional<TTextCut> BehindMarker;
        std::size_t Written = 0; // the input groups written
    };
    std::optional<TStreamedOutput> FStreamed;
    // The sort of the table's input lines, which goes on while the write phase takes them from
    // the front; a spill and the merge wait for its end.
    std::unique_ptr<TLineSorting> FSorting;
    // The output file as the run found it, when it existed; and, once it has been read whole as
    // one of the inputs, as it was then.
    std::optional<TFileIdentity> FOutputIdentity;
    std::optional<TFileIdentity> FOutputAsRead;
    // What the output's path named as the run began, the name or link and the file it led to:
    // the output is only ever written there. And which inputs and exclude files were the output
    // then: whatever their paths name when their turn comes, they are read as the output.
    TPathIdentity FOutputNamedAs;
    std::vector<bool> FOutputAmongInputs;
    std::vector<bool> FOutputAmongExcludes;
    // The output's text as it was read, when a marker cut it short.
    std::optional<TTextCut> FOutputCut;
    // The compressed streams and members that failed after they gave lines (a checksum that
    // does not match, a stream cut short), with why: their lines are not known to be good, so
    // the loading is done again without them. FLoadAgain: one failed so in this loading.
    std::map<std::string, std::string> FDroppedStreams;
    bool FLoadAgain = false;
    // Set once the output holds the run's lines for good; then an abort no longer counts.
    bool FOutputCommitted = false;
    bool FWasAborted = false;
    // Set on the front end's thread as the final notification's handler begins.
    std::atomic<bool> FFinalHandled{false};
};
