#pragma once

#include "../system/unSystemFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Lines cut on a reader's thread, kept there in the form their user wants them in (the job
// stores them as it would store them itself), and handed to that user as a whole.
class TLineBatch {
public:
    virtual ~TLineBatch() = default;
    // Takes one line (the view is valid during the call only); false once the batch is full.
    virtual bool Add(std::string_view line) = 0;
    // Empties the batch for its next use. A batch given back is cleared on a reader's thread, so
    // a user may leave work on its lines for Clear to do there (see TSliceReader::GiveBack).
    virtual void Clear() noexcept = 0;
};
using TBatchMaker = std::function<std::unique_ptr<TLineBatch>()>;

// What hands out batches of lines and takes them back to be cleared and used again.
class TBatchReader {
public:
    virtual ~TBatchReader() = default;
    // After it, every batch given back so far has been cleared.
    virtual void ClearGivenBack() = 0;
    // True once what is left of the input is its last few slices: from then on most readers run
    // out of work, and the next input's readers may start beside them.
    virtual bool InLastSlices() const noexcept { return false; }
};

// The batches of one reading: those given back wait here to be cleared by the reader or cutter
// that takes one next, beside its own work, and cleared ones wait to be filled again.
class TBatchPool {
public:
    explicit TBatchPool(TBatchMaker make) : FMakeBatch(std::move(make)) {}

    // A batch given back, cleared on the caller's thread; a cleared one; or a new one.
    std::unique_ptr<TLineBatch> Take();
    void GiveBack(std::unique_ptr<TLineBatch> batch);
    // Clears on the caller's thread the batches given back that nobody has taken yet, and waits
    // for those being cleared elsewhere.
    void ClearGivenBack();
    // Frees the cleared batches that wait for use: a reading near its end needs fewer of them
    // than it made.
    void DropCleared() noexcept;

private:
    const TBatchMaker FMakeBatch;
    std::mutex FLock;
    std::condition_variable FForCleared;                 // FClearing went down to 0
    std::vector<std::unique_ptr<TLineBatch>> FFree;      // cleared, ready for use
    std::vector<std::unique_ptr<TLineBatch>> FGivenBack; // still to be cleared
    std::size_t FClearing = 0;                           // batches being cleared elsewhere
};

// How a large ordinary file is read by several readers at once.
struct TSliceReading {
    // Readers of one file; fewer than two reads it front to back on one.
    unsigned Readers = 0;
    // The bytes of each slice: a file of fewer than two slices is read front to back.
    std::size_t SliceBytes = std::size_t{256} << 10;
    TBatchMaker MakeBatch;
    // Where set, the batches come from this pool and go back to it, so that one file's batches
    // serve the next ones' readings instead of being freed and made anew for each; otherwise
    // each reading makes its own with MakeBatch.
    TBatchPool* Pool = nullptr;
};

// Reads one ordinary file with several readers, each on a thread of its own and each in slices
// of its own with transfers of at most 128 bytes (read from their place, so the readers never
// wait for each other), and cuts the lines of each slice there into batches. The batches come
// out in the order of the file, so its lines are handed on exactly as reading it from front to
// back hands them on.
//
// A slice holds the lines that begin in it: a line begins at the file's first byte and right
// after each LF (alone or the end of a CR LF; every LF ends a line), so a slice's first line is
// the one after the first LF from the byte before the slice on, and its last line the one in
// which the slice ends, read on past the slice as far as it goes. A CR LF that a slice edge
// divides therefore ends the line before it, and a CR at an edge is dropped or not by the bytes
// around it, as the text rules say. The first end-of-text marker of the file ends the text: the
// slice that meets it first in the file's order gives its lines up to it, and no later slice
// gives any. Readers run at most a few slices each (WindowPerReader) ahead of the one taking the
// batches.
class TSliceReader final : public TBatchReader {
public:
    // Starts reading the file, whose size is given, with up to `readers` threads; raises
    // std::system_error when none can be started.
    TSliceReader(const TSystemFile& file, std::uint64_t size, const TSliceReading& reading);
    ~TSliceReader();
    TSliceReader(const TSliceReader&) = delete;
    TSliceReader& operator=(const TSliceReader&) = delete;

    // The next batch of the file's lines, in the file's order; null once all are handed out. A
    // failed read is raised here after the batches of the lines before it have been handed out;
    // the readers stop then.
    std::unique_ptr<TLineBatch> Next();
    // A batch taken from Next and no longer used: it is cleared and made use of again. The
    // clearing is left to the reader that takes it next, so that what Clear does runs on the
    // readers' threads, beside their reading, instead of on the taker's; ClearGivenBack and the
    // end of the reading see that every batch given back has been cleared.
    void GiveBack(std::unique_ptr<TLineBatch> batch);
    // Clears on the caller's thread the batches given back that no reader has taken yet, and
    // waits for those that readers are clearing: after it, every batch given back so far has
    // been cleared. For a taker that relies on what Clear does before the reading ends.
    void ClearGivenBack() override;
    // After Next gave null: the place of the end-of-text marker that ended the text, if one did.
    std::optional<std::uint64_t> MarkerOffset() const noexcept { return FMarkerOffset; }
    // As of the last batch that Next handed out.
    bool InLastSlices() const noexcept override { return FInLastSlices; }

    // A reader's bytes at a time: many transfers, scanned in one go.
    static constexpr std::size_t BlockBytes = std::size_t{32} << 10;
    // The slices each reader may be ahead of the one being taken from, at most. With one or two,
    // a reader that is slow for a moment (its slice holds longer lines, the system lets another
    // thread run) soon holds up all the others; with a few, the rest read on meanwhile.
    static constexpr std::size_t WindowPerReader = 4;
    // The slices left at most once InLastSlices holds. Two, not one a reader: the next input's
    // readers started while every reader still has a slice only compete with them for the cores.
    static constexpr std::size_t LastSlices = 2;

private:
    struct TSlice {
        std::deque<std::unique_ptr<TLineBatch>> Batches;
        bool Done = false;
        std::optional<std::uint64_t> Marker;
        std::exception_ptr Failure;
    };
    class TReaderWork;

    void Run() noexcept;
    std::optional<std::size_t> TakeSlice();
    std::unique_ptr<TLineBatch> TakeBatch();
    void Publish(std::size_t slice, std::unique_ptr<TLineBatch> batch);
    void EndSlice(std::size_t slice, std::optional<std::uint64_t> marker,
                  std::exception_ptr failure);
    TSlice& SliceAt(std::size_t slice) noexcept { return FSlices[slice - FCurrent]; }
    void StopReaders() noexcept;

    const TSystemFile& FFile;
    const std::size_t FSliceBytes;
    const std::size_t FSliceCount;
    // Slices taken by readers at most, from the one being taken from on: what the readers hold
    // ahead is the lines of these slices, so they are small.
    const std::size_t FWindow;

    std::mutex FLock;
    std::condition_variable FForTaker;   // a batch or a slice's end for Next
    std::condition_variable FForReaders; // room for a slice, or the stop
    std::deque<TSlice> FSlices;          // from FCurrent on, those taken by readers
    std::size_t FCurrent = 0;            // the slice Next takes from
    std::size_t FNextSlice = 0;          // the next slice for a reader
    const std::unique_ptr<TBatchPool> FOwnBatches;
    TBatchPool& FBatches;
    bool FTakerWaiting = false;
    bool FStopping = false;
    bool FEnded = false;
    bool FInLastSlices = false; // the taker's alone
    std::optional<std::uint64_t> FMarkerOffset;
    std::vector<std::thread> FThreads;
};
