#pragma once

#include "unSliceReader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

// Where the end-of-text marker ended a stream's text: its place, and the bytes after it in the
// block of the stream that held it (a stream tells no more of what follows without reading on).
struct TStreamMarker {
    std::uint64_t Offset = 0;
    std::size_t BytesInBlock = 0;
};

// Cuts the lines of a stream that only goes forward (a decompressed member) with several
// cutters at once, as TSliceReader does for an ordinary file. One thread takes the stream's
// blocks and gathers them into pieces that end right after an LF, where a line always begins,
// so that each piece holds whole lines and is cut on its own by the next free cutter; the
// batches come out in the stream's order, so its lines are handed on exactly as cutting it from
// front to back hands them on. The text ends at the stream's first end-of-text marker: the piece
// that holds it ends with it, and nothing after it is asked of the stream.
class TStreamSliceReader final : public TBatchReader {
public:
    // The blocks of the stream from its start, each valid until the next call, empty at its
    // end; called on a thread of the reader's own, one call at a time. What it raises is
    // raised by Next after the lines that ended before it.
    using TSource = std::function<std::span<const std::uint8_t>()>;

    // Starts taking the stream with reading.Readers cutters (at least one), in pieces of at
    // least reading.SliceBytes (more where a line is longer); raises std::system_error when no
    // thread can be started.
    TStreamSliceReader(TSource source, const TSliceReading& reading);
    ~TStreamSliceReader();
    TStreamSliceReader(const TStreamSliceReader&) = delete;
    TStreamSliceReader& operator=(const TStreamSliceReader&) = delete;

    // The next batch of the stream's lines, in its order; null once all are handed out. A
    // failure of the source is raised after the batches of the lines before it.
    std::unique_ptr<TLineBatch> Next();
    // A batch taken from Next and no longer used: it is cleared and made use of again, by the
    // cutter that takes it next (as TSliceReader does), or by ClearGivenBack or the end.
    void GiveBack(std::unique_ptr<TLineBatch> batch);
    void ClearGivenBack() override;
    // After Next gave null: the marker that ended the text, if one did.
    const std::optional<TStreamMarker>& Marker() const noexcept { return FMarker; }

private:
    struct TPiece {
        std::vector<std::uint8_t> Bytes;
        bool Last = false; // the stream ends with it (at its end, a marker or a failure)
        bool Taken = false;
        bool Done = false;
        std::deque<std::unique_ptr<TLineBatch>> Batches;
        std::optional<TStreamMarker> Marker;
        std::exception_ptr Failure;
    };

    void Gather() noexcept;
    void Cut() noexcept;
    void CutPiece(TPiece& piece);
    std::vector<std::uint8_t> TakeRoom();
    bool Offer(TPiece piece);
    TPiece* TakePiece();
    std::unique_ptr<TLineBatch> TakeBatch();
    void Publish(TPiece& piece, std::unique_ptr<TLineBatch> batch);
    void EndPiece(TPiece& piece);
    void StopThreads() noexcept;

    TSource FSource;
    const std::size_t FPieceBytes;
    // Pieces not yet handed out whole: the gatherer waits while there are this many.
    const std::size_t FWindow;

    std::mutex FLock;
    std::condition_variable FForTaker;    // a batch or a piece's end for Next
    std::condition_variable FForCutters;  // a piece to cut, or the stop
    std::condition_variable FForGatherer; // room for a piece, or the stop
    std::deque<TPiece> FPieces;           // in the stream's order, from the one Next takes from
    TBatchPool FBatches;
    std::vector<std::vector<std::uint8_t>> FSpare;
    bool FGathered = false; // the last piece is among FPieces
    bool FTakerWaiting = false;
    bool FStopping = false;
    bool FEnded = false;
    std::optional<TStreamMarker> FMarker;
    std::vector<std::thread> FThreads;
};
