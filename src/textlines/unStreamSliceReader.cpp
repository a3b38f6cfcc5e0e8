#include "unStreamSliceReader.h"

#include "unLineCutter.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

// Raised on a cutter's thread to leave its piece once the threads are told to stop.
struct TStopped {};

// One past the last LF of bytes, from `from` on; 0 when there is none there.
std::size_t BreakAfter(const std::vector<std::uint8_t>& bytes, std::size_t from) noexcept {
    const auto last = std::find(bytes.rbegin(), bytes.rend() - static_cast<std::ptrdiff_t>(from),
                                TLineScanner::LF);
    return last == bytes.rend() - static_cast<std::ptrdiff_t>(from)
               ? 0
               : static_cast<std::size_t>(bytes.rend() - last);
}

} // namespace

TStreamSliceReader::TStreamSliceReader(TSource source, const TSliceReading& reading)
    : FSource(std::move(source)), FPieceBytes(std::max<std::size_t>(reading.SliceBytes, 1)),
      FWindow(std::max<std::size_t>(reading.Readers, 1) + 2), FBatches(reading.MakeBatch) {
    // The gatherer comes last: where it cannot be started, nothing of the stream was taken.
    const std::size_t cutters = std::max<std::size_t>(reading.Readers, 1);
    try {
        for (std::size_t i = 0; i < cutters; ++i) {
            try {
                FThreads.emplace_back([this] { Cut(); });
            } catch (const std::system_error&) {
                if (FThreads.empty()) {
                    throw;
                }
                break; // the cutters there are share the pieces
            }
        }
        FThreads.emplace_back([this] { Gather(); });
    } catch (const std::system_error&) {
        StopThreads();
        throw;
    }
}

TStreamSliceReader::~TStreamSliceReader() {
    StopThreads();
    ClearGivenBack();
}

void TStreamSliceReader::StopThreads() noexcept {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FForCutters.notify_all();
    FForGatherer.notify_all();
    for (std::thread& thread : FThreads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

// Takes the stream's blocks into pieces of at least FPieceBytes that end right after an LF; the
// bytes after a piece's last LF begin the next one. The last piece ends with the stream, with
// its first marker, or, where the source fails, with the last LF before the failure: the line
// that the failure cut short is no line of the stream's.
void TStreamSliceReader::Gather() noexcept {
    std::vector<std::uint8_t> carry;
    std::uint64_t offset = 0; // the place in the stream of the next block's first byte
    for (;;) {
        TPiece piece;
        std::size_t lastBreak = 0;
        try {
            piece.Bytes = TakeRoom();
            piece.Bytes.assign(carry.begin(), carry.end());
            while (piece.Bytes.size() < FPieceBytes || lastBreak == 0) {
                {
                    const std::lock_guard lock(FLock);
                    if (FStopping) {
                        return;
                    }
                }
                const std::span<const std::uint8_t> block = FSource();
                if (block.empty()) {
                    piece.Last = true;
                    break;
                }
                const auto* const marker = static_cast<const std::uint8_t*>(
                    std::memchr(block.data(), TLineScanner::Marker, block.size()));
                const std::size_t taken = marker == nullptr
                                              ? block.size()
                                              : static_cast<std::size_t>(marker - block.data()) + 1;
                const std::size_t from = piece.Bytes.size();
                piece.Bytes.insert(piece.Bytes.end(), block.begin(),
                                   block.begin() + static_cast<std::ptrdiff_t>(taken));
                lastBreak = std::max(lastBreak, BreakAfter(piece.Bytes, from));
                if (marker != nullptr) {
                    piece.Marker = TStreamMarker{offset + taken - 1, block.size() - taken};
                    piece.Last = true;
                    break;
                }
                offset += block.size();
            }
        } catch (...) {
            piece.Failure = std::current_exception();
            piece.Last = true;
            piece.Bytes.resize(lastBreak);
        }
        if (!piece.Last) {
            carry.assign(piece.Bytes.begin() + static_cast<std::ptrdiff_t>(lastBreak),
                         piece.Bytes.end());
            piece.Bytes.resize(lastBreak);
        }
        const bool last = piece.Last;
        if (!Offer(std::move(piece)) || last) {
            return;
        }
    }
}

// The room of a piece handed out whole, or new room: the pieces' bytes are not allocated anew
// for each piece.
std::vector<std::uint8_t> TStreamSliceReader::TakeRoom() {
    {
        const std::lock_guard lock(FLock);
        if (!FSpare.empty()) {
            std::vector<std::uint8_t> room = std::move(FSpare.back());
            FSpare.pop_back();
            return room;
        }
    }
    std::vector<std::uint8_t> room;
    room.reserve(FPieceBytes + FPieceBytes / 4);
    return room;
}

bool TStreamSliceReader::Offer(TPiece piece) {
    {
        std::unique_lock lock(FLock);
        FForGatherer.wait(lock, [this] { return FStopping || FPieces.size() < FWindow; });
        if (FStopping) {
            return false;
        }
        FGathered = piece.Last;
        FPieces.push_back(std::move(piece));
    }
    FForCutters.notify_one();
    return true;
}

// The first piece no cutter has taken, once there is one; none once stopping or all are cut.
TStreamSliceReader::TPiece* TStreamSliceReader::TakePiece() {
    std::unique_lock lock(FLock);
    for (;;) {
        if (FStopping) {
            return nullptr;
        }
        const auto untaken =
            std::find_if(FPieces.begin(), FPieces.end(), [](const TPiece& p) { return !p.Taken; });
        if (untaken != FPieces.end()) {
            untaken->Taken = true;
            return &*untaken;
        }
        if (FGathered) {
            return nullptr;
        }
        FForCutters.wait(lock);
    }
}

void TStreamSliceReader::Cut() noexcept {
    while (TPiece* const piece = TakePiece()) {
        try {
            CutPiece(*piece);
        } catch (const TStopped&) {
            return;
        } catch (...) {
            const std::lock_guard lock(FLock);
            piece->Failure = std::current_exception();
            piece->Last = true;
        }
        EndPiece(*piece);
    }
}

// A piece begins where a line begins, and ends after an LF, with the stream or at its marker.
void TStreamSliceReader::CutPiece(TPiece& piece) {
    std::unique_ptr<TLineBatch> batch;
    const auto onLine = [&](std::string_view line) {
        if (!batch) {
            batch = TakeBatch();
        }
        if (!batch->Add(line)) {
            Publish(piece, std::move(batch));
        }
    };
    TLineCutter cutter;
    const std::uint8_t* p = piece.Bytes.data();
    const std::uint8_t* const end = p + piece.Bytes.size();
    const auto stop = cutter.Cut(p, end, onLine, [](const std::uint8_t*) { return false; });
    if (stop != TLineCutter::TStop::Marker && piece.Last && !piece.Failure) {
        cutter.Finish(onLine); // the last line ended with the stream
    }
    if (batch) {
        Publish(piece, std::move(batch));
    }
}

// A batch given back, cleared here on the cutter's thread; a cleared one; or a new one.
std::unique_ptr<TLineBatch> TStreamSliceReader::TakeBatch() {
    {
        const std::lock_guard lock(FLock);
        if (FStopping) {
            throw TStopped();
        }
    }
    return FBatches.Take();
}

void TStreamSliceReader::Publish(TPiece& piece, std::unique_ptr<TLineBatch> batch) {
    bool wake = false;
    {
        const std::lock_guard lock(FLock);
        piece.Batches.push_back(std::move(batch));
        wake = FTakerWaiting && &piece == &FPieces.front();
    }
    if (wake) {
        FForTaker.notify_one();
    }
}

void TStreamSliceReader::EndPiece(TPiece& piece) {
    bool wake = false;
    {
        const std::lock_guard lock(FLock);
        piece.Done = true;
        wake = FTakerWaiting && &piece == &FPieces.front();
    }
    if (wake) {
        FForTaker.notify_one();
    }
}

std::unique_ptr<TLineBatch> TStreamSliceReader::Next() {
    std::unique_lock lock(FLock);
    while (!FEnded) {
        const auto ready = [this] {
            return !FPieces.empty() && (!FPieces.front().Batches.empty() || FPieces.front().Done);
        };
        if (!ready()) {
            FTakerWaiting = true;
            FForTaker.wait(lock, ready);
            FTakerWaiting = false;
        }
        TPiece& piece = FPieces.front();
        if (!piece.Batches.empty()) {
            std::unique_ptr<TLineBatch> batch = std::move(piece.Batches.front());
            piece.Batches.pop_front();
            return batch;
        }
        if (piece.Last) {
            FEnded = true;
            FMarker = piece.Marker;
            const std::exception_ptr failure = piece.Failure;
            lock.unlock();
            StopThreads();
            if (failure) {
                std::rethrow_exception(failure);
            }
            return nullptr;
        }
        if (FSpare.size() < FWindow) {
            FSpare.push_back(std::move(piece.Bytes));
        }
        FPieces.pop_front();
        lock.unlock();
        FForGatherer.notify_one();
        lock.lock();
    }
    return nullptr;
}

void TStreamSliceReader::GiveBack(std::unique_ptr<TLineBatch> batch) {
    FBatches.GiveBack(std::move(batch));
}

void TStreamSliceReader::ClearGivenBack() {
    FBatches.ClearGivenBack();
}
