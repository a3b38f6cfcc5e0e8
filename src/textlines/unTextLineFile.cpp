#include "unTextLineFile.h"

#include "unCodePage.h"
#include "unLineCutter.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

namespace {

constexpr std::array<std::uint8_t, 2> CrLf = {TLineScanner::CR, TLineScanner::LF};

std::span<const std::uint8_t> LineBreakBytes(TLineBreak lineBreak) noexcept {
    return std::span<const std::uint8_t>(CrLf).subspan(lineBreak == lbLf ? 1 : 0);
}

std::string_view LineBreakText(TLineBreak lineBreak) noexcept {
    const auto bytes = LineBreakBytes(lineBreak);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

// A file left open for writing belongs to a run that did not finish: its lines are not kept.
TTextLineFile::~TTextLineFile() {
    if (FMode == TMode::fmWriting) {
        Discard();
    }
}

// An open of a file that is open closes it first, so the lines waiting in its buffer reach it.
// When that last write-out fails the file is released all the same, and the open fails with it.
void TTextLineFile::CloseBeforeOpen() {
    if (FMode == TMode::fmClosed) {
        return;
    }
    try {
        Close();
    } catch (...) {
        Discard();
        throw;
    }
}

void TTextLineFile::OpenRead(const std::string& path) {
    CloseBeforeOpen();
    FSource = nullptr;
    FFile = path.empty() ? TSystemFile::StandardInput(FStop) : TSystemFile::OpenRead(path, FStop);
    StartReading(path);
}

void TTextLineFile::OpenRead(const std::string& path, TFileText text) {
    CloseBeforeOpen();
    if (!text.Opened) {
        std::rethrow_exception(text.Failure);
    }
    FSource = nullptr;
    FText = std::move(text);
    StartReading(path);
}

void TTextLineFile::OpenStream(const std::string& name, TBlockSource source) {
    CloseBeforeOpen();
    FSource = std::move(source);
    StartReading(name);
}

void TTextLineFile::StartReading(const std::string& path) {
    FPath = path;
    FPosition = FEnd = 0;
    FNextOffset = 0;
    FTextTaken = 0;
    FTextCut.reset();
    FScanner.Reset();
    FSourceBlock = {};
    FPacked.reset();
    FHead.clear();
    FHeadTaken = 0;
    FHeadExhausted = false;
    FMode = TMode::fmReading;
}

// A tar archive shows its mark only at offset 257, so up to three transfers are read at once;
// the text reads them all the same, except where a marker ends the text before (nothing after
// it is read) or the first bytes already tell the kind.
void TTextLineFile::ReadHead() {
    if (FText) {
        FPacked = PackedKindOf(std::span<const std::uint8_t>(FText->Bytes)
                                   .first(std::min(FText->Bytes.size(), PackedHeadSize)));
        return;
    }
    const auto marker = [this](std::size_t from) {
        return std::find(FHead.begin() + static_cast<std::ptrdiff_t>(from), FHead.end(),
                         TLineScanner::Marker) != FHead.end();
    };
    while (FHead.size() < PackedHeadSize) {
        const std::size_t from = FHead.size();
        std::size_t got = 0;
        if (FSource) {
            const auto block = NextSourceBlock();
            FHead.insert(FHead.end(), block.begin(), block.end());
            FSourceBlock = {};
            got = block.size();
        } else {
            FHead.resize(from + BufferSize);
            got = FFile.Read(FHead.data() + from, BufferSize);
            FHead.resize(from + got);
        }
        if (got == 0) {
            FHeadExhausted = true;
            break;
        }
        if (marker(from) || PackedKindOf(FHead) != TPackedKind::pkNone) {
            break;
        }
    }
    FPacked = PackedKindOf(FHead);
}

TPackedKind TTextLineFile::Packed() {
    CheckReading();
    if (!FPacked) {
        if (FPosition != FEnd || FNextOffset != 0) {
            return TPackedKind::pkNone; // reading began: it is read as text
        }
        ReadHead();
    }
    return *FPacked;
}

TPackedInput TTextLineFile::TakePacked() {
    CheckReading();
    TPackedInput input{std::move(FFile), std::move(FHead), std::move(FText)};
    Release();
    return input;
}

std::span<const std::uint8_t> TTextLineFile::TakeHead() noexcept {
    const auto rest = std::span<const std::uint8_t>(FHead).subspan(FHeadTaken);
    FHeadTaken = FHead.size();
    return rest;
}

std::span<const std::uint8_t> TTextLineFile::NextSourceBlock() {
    if (FSourceBlock.empty()) {
        FSourceBlock = FSource();
    }
    return FSourceBlock;
}

void TTextLineFile::OpenRewrite(const std::string& path, const std::optional<TFileIdentity>& asRead,
                                const std::optional<TPathIdentity>& namedAs) {
    CloseBeforeOpen();
    FPath = path;
    if (path.empty()) {
        OpenWriting(TSystemFile::StandardOutput(FStop));
        return;
    }
    TSystemFile file = FReplacement.Open(path, FStop, asRead, namedAs);
    try {
        OpenWriting(std::move(file));
    } catch (...) {
        FReplacement.Discard();
        throw;
    }
}

void TTextLineFile::OpenAppend(const std::string& path,
                               const std::optional<TPathIdentity>& namedAs) {
    CloseBeforeOpen();
    if (path.empty()) {
        throw EInOutError(ioc::FileNotFound);
    }
    FPath = path;
    TSystemFile file = TSystemFile::OpenWrite(path, false, FStop);
    if (namedAs) {
        CheckOpenedAsNamed(file, path, *namedAs, false);
    }
    OpenWriting(std::move(file));
    if (!FFile.IsRegularFile()) {
        return;
    }
    try {
        CutAtTailMarker();
    } catch (...) {
        Release();
        throw;
    }
}

void TTextLineFile::OpenWriting(TSystemFile file) {
    switch (file.Kind()) {
    case TSystemFile::TKind::DiskFile:
    case TSystemFile::TKind::Pipe:
        FOutputKind = TOutputKind::okDiskOrPipe;
        break;
    case TSystemFile::TKind::CharDevice:
        FOutputKind = TOutputKind::okCharDevice;
        break;
    case TSystemFile::TKind::Unknown:
        throw EInOutError(ioc::UnknownObjectKind);
    }
    FFile = std::move(file);
    FPosition = FEnd = 0;
    FBufferRoom = 0;
    FAppendUndo = TAppendUndo();
    FWriteFailure = 0;
    FMode = TMode::fmWriting;
}

// Editors of old wrote 0x1A at the end of a text file, and readers stop there: lines appended
// behind it would never be read. So a marker among the last bytes is cut off before appending.
// Only the tail is looked at, so appending costs the same for a file of any size; the size and
// the position are taken in 64 bits, so files beyond 4 GiB are cut at the right place too.
void TTextLineFile::CutAtTailMarker() {
    const std::uint64_t size = FFile.Size();
    const std::uint64_t start = size < BufferSize ? 0 : size - BufferSize;
    FTailStart = start;
    FOldSize = size;
    FFile.Seek(start);
    std::array<std::uint8_t, BufferSize> tail{};
    std::size_t got = 0;
    while (got < tail.size()) {
        const std::size_t part = FFile.Read(tail.data() + got, tail.size() - got);
        if (part == 0) {
            break;
        }
        got += part;
    }
    const std::uint8_t* const end = tail.data() + got;
    const std::uint8_t* const marker =
        std::find(static_cast<const std::uint8_t*>(tail.data()), end, TLineScanner::Marker);
    const std::uint64_t writeFrom = start + static_cast<std::uint64_t>(marker - tail.data());
    FFile.Seek(writeFrom);
    FAppendUndo.Removed.assign(reinterpret_cast<const char*>(marker),
                               static_cast<std::size_t>(end - marker));
    FAppendUndo.Start = writeFrom;
    FAppendUndo.Active = true;
    if (marker != end) {
        FFile.Truncate();
    }
}

std::optional<TTextCut> TTextLineFile::MarkerBeforeTail() {
    CheckWriting();
    if (!FAppendUndo.Active || FTailStart == 0) {
        return std::nullopt;
    }
    std::optional<TTextCut> found;
    std::array<std::uint8_t, BufferSize> block{};
    FFile.Seek(0);
    for (std::uint64_t offset = 0; offset < FTailStart && !found;) {
        const std::size_t part = FFile.Read(
            block.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(BufferSize, FTailStart - offset)));
        if (part == 0) {
            break;
        }
        const std::uint8_t* const first = block.data();
        const std::uint8_t* const end = first + part;
        const std::uint8_t* const marker = std::find(first, end, TLineScanner::Marker);
        if (marker != end) {
            const std::uint64_t at = offset + static_cast<std::uint64_t>(marker - first);
            found = TTextCut{at, FOldSize - at - 1, true};
        }
        offset += part;
    }
    FFile.Seek(FAppendUndo.Start);
    return found;
}

void TTextLineFile::CheckReading() const {
    if (FMode != TMode::fmReading) {
        throw EInOutError(ioc::NotOpenForReading);
    }
}

void TTextLineFile::CheckWriting() const {
    if (FMode != TMode::fmWriting) {
        throw EInOutError(ioc::NotOpenForWriting);
    }
}

// Once the input is exhausted the buffer holds the marker alone, so every later look answers
// "at end" without asking the system again.
void TTextLineFile::MarkExhausted() noexcept {
    FBuffer[0] = TLineScanner::Marker;
    FPosition = 0;
    FEnd = 1;
}

// The next bytes of the input, from the file or from its text read ahead; 0 at its end. A text
// read ahead fails at its end as the read that ended it failed.
std::size_t TTextLineFile::ReadRaw(std::uint8_t* buffer, std::size_t size) {
    if (FHeadTaken < FHead.size()) {
        const std::size_t part = std::min(size, FHead.size() - FHeadTaken);
        std::copy_n(FHead.data() + FHeadTaken, part, buffer);
        FHeadTaken += part;
        return part;
    }
    if (FHeadExhausted) {
        return 0;
    }
    if (FSource) {
        const auto block = NextSourceBlock();
        const std::size_t part = std::min(size, block.size());
        std::copy_n(block.data(), part, buffer);
        FSourceBlock = block.subspan(part);
        return part;
    }
    if (!FText) {
        return FFile.Read(buffer, size);
    }
    const std::size_t part = std::min(size, FText->Bytes.size() - FTextTaken);
    if (part == 0 && FText->Failure) {
        std::rethrow_exception(FText->Failure);
    }
    std::copy_n(FText->Bytes.data() + FTextTaken, part, buffer);
    FTextTaken += part;
    return part;
}

const std::uint8_t* TTextLineFile::Refill() {
    const std::size_t got = ReadRaw(FBuffer.data(), BufferSize);
    if (got == 0) {
        MarkExhausted();
    } else {
        FPosition = 0;
        FEnd = static_cast<std::uint32_t>(got);
        FNextOffset += got;
    }
    return FBuffer.data() + FPosition;
}

// The bytes after the marker take no part in the run: an ordinary file tells their number by its
// size, a pipe or a device only by what came along with the marker (or in the transfer after).
void TTextLineFile::NoteTextCut(std::uint64_t markerOffset, std::size_t bytesInBlock) {
    TTextCut cut{markerOffset, bytesInBlock, true};
    if (!FSource && (FText || FFile.IsRegularFile())) {
        const std::uint64_t size = FText ? FText->Identity.Size : FFile.Size();
        cut.BytesAfter = size > markerOffset ? size - markerOffset - 1 : 0;
    } else {
        cut.AllCounted = false;
        // A marker that ends a transfer from a pipe says nothing yet of what follows it: one
        // more transfer tells whether anything does.
        if (bytesInBlock == 0 && FLookPastMarker && FFile.Kind() == TSystemFile::TKind::Pipe) {
            std::array<std::uint8_t, BufferSize> after{};
            cut.BytesAfter = FFile.Read(after.data(), after.size());
        }
    }
    if (cut.BytesAfter > 0) {
        FTextCut = cut;
    }
}

bool TTextLineFile::AtEnd() {
    CheckReading();
    if (FPosition == FEnd) {
        Refill();
    }
    return FBuffer[FPosition] == TLineScanner::Marker;
}

void TTextLineFile::ReadLineBytes(std::string& line) {
    CheckReading();
    line.clear();
    const auto append = [&line](const std::uint8_t* first, const std::uint8_t* last) {
        line.append(first, last);
    };
    for (;;) {
        const std::uint8_t* p = FPosition == FEnd ? Refill() : FBuffer.data() + FPosition;
        const auto stop = FScanner.Scan(p, FBuffer.data() + FEnd, append);
        FPosition = static_cast<std::uint32_t>(p - FBuffer.data());
        if (stop != TLineScanner::TStop::NeedMore) {
            return;
        }
    }
}

std::u16string TTextLineFile::ReadLine() {
    std::string bytes;
    ReadLineBytes(bytes);
    return DecodeLine(bytes);
}

void TTextLineFile::ReadLines(const std::function<void(std::string_view)>& onLine) {
    CheckReading();
    TLineCutter cutter;
    const auto noLimit = [](const std::uint8_t*) { return false; };
    // Cuts one block, which begins at offset in the file; true when the marker ended all
    // reading.
    const auto cutBlock = [&](const std::uint8_t*& p, const std::uint8_t* end,
                              std::uint64_t offset) {
        const std::uint8_t* const first = p;
        if (cutter.Cut(p, end, onLine, noLimit) != TLineCutter::TStop::Marker) {
            return false;
        }
        NoteTextCut(offset + static_cast<std::uint64_t>(p - first),
                    static_cast<std::size_t>(end - p) - 1);
        return true;
    };

    if (FPosition < FEnd) {
        const std::uint8_t* p = FBuffer.data() + FPosition;
        const bool ended = cutBlock(p, FBuffer.data() + FEnd, FNextOffset - FEnd + FPosition);
        FPosition = static_cast<std::uint32_t>(p - FBuffer.data());
        if (ended) {
            return;
        }
    }
    std::unique_ptr<TReadAhead> reader;
    if (ReadsAhead()) {
        try {
            reader = std::make_unique<TReadAhead>(FFile, FReadAhead);
        } catch (const std::system_error&) {
            // No thread to be had: read directly, as for a pipe.
        }
    }
    // The direct path reads into the file's own buffer; its bytes are all scanned at once, so
    // the buffer counts as used up.
    // A text read ahead is one block.
    FPosition = FEnd = 0;
    const auto nextBlock = [&]() -> std::span<const std::uint8_t> {
        if (FHeadTaken < FHead.size()) {
            return TakeHead();
        }
        if (FHeadExhausted) {
            return {};
        }
        if (FSource) {
            return NextStreamBlock();
        }
        if (reader) {
            return reader->Next();
        }
        if (FText) {
            const std::size_t from = std::exchange(FTextTaken, FText->Bytes.size());
            if (from == FTextTaken && FText->Failure) {
                std::rethrow_exception(FText->Failure);
            }
            return std::span<const std::uint8_t>(FText->Bytes).subspan(from);
        }
        return {FBuffer.data(), FFile.Read(FBuffer.data(), BufferSize)};
    };
    for (;;) {
        const auto block = nextBlock();
        if (block.empty()) {
            break;
        }
        const std::uint64_t offset = std::exchange(FNextOffset, FNextOffset + block.size());
        const std::uint8_t* p = block.data();
        if (cutBlock(p, block.data() + block.size(), offset)) {
            FScanner.Reset();
            MarkExhausted();
            return;
        }
    }
    cutter.Finish(onLine); // the last line ended with the input
    FScanner.Reset();
    MarkExhausted();
}

void TTextLineFile::ReadLinesSliced(const TSliceReading& slicing,
                                    const std::function<void(TLineBatch&, TBatchReader&)>& onBatch,
                                    const std::function<void(std::string_view)>& onLine) {
    CheckReading();
    if (FSource && FPosition == FEnd && FNextOffset == 0 && slicing.Readers >= 2 &&
        slicing.MakeBatch) {
        ReadStreamSliced(slicing, onBatch, onLine);
        return;
    }
    // The slices are read from the file's start, whatever of it a look at its first bytes took.
    const bool fresh = FPosition == 0 && FEnd == 0 && FNextOffset == 0 && !FText && !FSource &&
                       FHeadTaken == 0 && !FHeadExhausted;
    if (!fresh || slicing.Readers < 2 || !slicing.MakeBatch || !FFile.IsRegularFile()) {
        ReadLines(onLine);
        return;
    }
    const std::uint64_t size = FFile.Size();
    if (size / 2 < slicing.SliceBytes) {
        ReadLines(onLine);
        return;
    }
    std::unique_ptr<TSliceReader> reader;
    try {
        reader = std::make_unique<TSliceReader>(FFile, size, slicing);
    } catch (const std::system_error&) {
        ReadLines(onLine); // no thread to be had: one reads it all
        return;
    }
    while (std::unique_ptr<TLineBatch> batch = reader->Next()) {
        onBatch(*batch, *reader);
        reader->GiveBack(std::move(batch));
    }
    const std::optional<std::uint64_t> marker = reader->MarkerOffset();
    reader.reset(); // the batches given back are cleared there
    if (marker) {
        NoteTextCut(*marker, 0);
    }
    MarkExhausted();
}

// An ordinary file, and a pipe, are read ahead on a thread of their own, which stops at the
// transfer that holds the first marker: nothing after it is read that the direct reads would
// not read. Not a pipe whose first bytes, read to tell its kind, hold the marker already, nor a
// terminal or a device: a thread could wait there for input that never comes. A pipe's writer
// that stays silent keeps a caller that gives up early (its store failing) waiting until it
// writes or closes; a stop request ends that wait at once.
bool TTextLineFile::ReadsAhead() const {
    if (FText || FSource || FHeadExhausted) {
        return false;
    }
    if (FFile.IsRegularFile()) {
        return true;
    }
    return FFile.Kind() == TSystemFile::TKind::Pipe &&
           std::find(FHead.begin() + static_cast<std::ptrdiff_t>(FHeadTaken), FHead.end(),
                     TLineScanner::Marker) == FHead.end();
}

// The blocks of a stream as ReadLines takes them: the first bytes looked at, the rest of the
// block they came from, and the stream's blocks after it.
std::span<const std::uint8_t> TTextLineFile::NextStreamBlock() {
    if (FHeadTaken < FHead.size()) {
        return TakeHead();
    }
    if (FHeadExhausted) {
        return {};
    }
    const auto rest = std::exchange(FSourceBlock, {});
    return rest.empty() ? FSource() : rest;
}

// A stream's lines are cut by several cutters while its source decodes it (see
// TStreamSliceReader); where no thread can be had, one cuts them all.
void TTextLineFile::ReadStreamSliced(const TSliceReading& slicing,
                                     const std::function<void(TLineBatch&, TBatchReader&)>& onBatch,
                                     const std::function<void(std::string_view)>& onLine) {
    std::unique_ptr<TStreamSliceReader> reader;
    try {
        reader =
            std::make_unique<TStreamSliceReader>([this] { return NextStreamBlock(); }, slicing);
    } catch (const std::system_error&) {
        ReadLines(onLine);
        return;
    }
    while (std::unique_ptr<TLineBatch> batch = reader->Next()) {
        onBatch(*batch, *reader);
        reader->GiveBack(std::move(batch));
    }
    const std::optional<TStreamMarker> marker = reader->Marker();
    reader.reset(); // the batches given back are cleared there
    if (marker) {
        NoteTextCut(marker->Offset, marker->BytesInBlock);
    }
    FScanner.Reset();
    MarkExhausted();
}

void TTextLineFile::WriteOutBuffer() {
    const std::size_t waiting = std::exchange(FPosition, 0);
    if (waiting > 0) {
        FFile.Write(FBuffer.data(), waiting);
    }
    FBufferRoom = BufferSize;
}

// The first transfer ends where one starts in the file (see ToTransferStart): the place is asked
// once, when the first bytes come, since an append finds its place only after the open.
void TTextLineFile::PutBytes(const std::uint8_t* bytes, std::size_t size) {
    if (FWriteBehind) {
        FWriteBehind->Put(bytes, size);
        return;
    }
    if (FBufferRoom == 0) {
        FBufferRoom = static_cast<std::uint32_t>(ToTransferStart(FFile.Position()));
    }
    while (size > 0) {
        const std::size_t part = std::min<std::size_t>(FBufferRoom - FPosition, size);
        std::copy_n(bytes, part, FBuffer.data() + FPosition);
        FPosition += static_cast<std::uint32_t>(part);
        bytes += part;
        size -= part;
        if (FPosition == FBufferRoom) {
            WriteOutBuffer();
        }
    }
}

void TTextLineFile::WriteLineBytes(std::string_view line) {
    CheckWriting();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    try {
        if (FWriteBehind) {
            FWriteBehind->PutLine(bytes, line.size());
            return;
        }
        PutBytes(bytes, line.size());
        const auto lineBreak = LineBreakBytes(FLineBreak);
        PutBytes(lineBreak.data(), lineBreak.size());
        if (FOutputKind == TOutputKind::okCharDevice) {
            WriteOutBuffer();
        }
    } catch (const EInOutError& error) {
        if (FWriteFailure == 0) {
            FWriteFailure = error.Code;
        }
        throw;
    }
}

void TTextLineFile::SetLineBreak(TLineBreak lineBreak) noexcept {
    FLineBreak = lineBreak;
    if (FWriteBehind) {
        FWriteBehind->SetLineBreak(LineBreakText(lineBreak));
    }
}

void TTextLineFile::WriteLine(std::u16string_view line) {
    WriteLineBytes(EncodeLine(line));
}

void TTextLineFile::EnableWriteBehind() {
    CheckWriting();
    if (FWriteBehind || FOutputKind != TOutputKind::okDiskOrPipe) {
        return;
    }
    try {
        FWriteBehind =
            std::make_unique<TWriteBehind>(FFile, LineBreakText(FLineBreak), FReplacement.Active());
    } catch (const std::system_error&) {
        return; // no thread to be had: the transfers stay on the caller's thread
    }
    FWriteBehind->Put(FBuffer.data(), std::exchange(FPosition, 0));
}

void TTextLineFile::FlushWriting() {
    if (FWriteBehind) {
        FWriteBehind->Flush();
        FWriteBehind.reset();
    } else {
        WriteOutBuffer();
    }
}

void TTextLineFile::Close() {
    switch (FMode) {
    case TMode::fmClosed:
        throw EInOutError(ioc::FileNotOpen);
    case TMode::fmWriting:
        if (CanUndo()) {
            CloseUndoable();
            return;
        }
        FlushWriting();
        break;
    case TMode::fmReading:
        FText.reset();
        break;
    }
    FMode = TMode::fmClosed;
    FFile.Close();
}

// Lines that did not all reach the file must never take the old content's place, nor stay
// half-appended to it: a retry would then find part of them there.
void TTextLineFile::CloseUndoable() {
    if (FWriteFailure != 0) {
        const std::int32_t code = FWriteFailure;
        Discard();
        throw EInOutError(code);
    }
    try {
        FlushWriting();
        if (FReplacement.Active()) {
            FFile.FlushToDisk();
            FReplacement.Commit(FFile); // looks at the stop request right before the exchange
        } else if (FStop != nullptr && FStop->load(std::memory_order_relaxed)) {
            throw EInOutError(ioc::OperationAborted);
        }
    } catch (...) {
        Discard();
        throw;
    }
    FAppendUndo = TAppendUndo();
    Release();
}

void TTextLineFile::UndoAppend() noexcept {
    try {
        FFile.Seek(FAppendUndo.Start);
        FFile.Truncate();
        const auto* removed = reinterpret_cast<const std::uint8_t*>(FAppendUndo.Removed.data());
        FFile.Write(removed, FAppendUndo.Removed.size());
    } catch (...) {
        // The file cannot be cut back (the disk gone, a device that refuses): nothing more can be
        // done for it here.
    }
    FAppendUndo = TAppendUndo();
}

void TTextLineFile::Discard() noexcept {
    if (FMode == TMode::fmWriting) {
        if (CanUndo()) {
            if (FWriteBehind) {
                FWriteBehind->Abandon();
                FWriteBehind.reset();
            }
            FReplacement.Discard();
            if (FAppendUndo.Active) {
                UndoAppend();
            }
        } else {
            try {
                FlushWriting();
            } catch (...) {
                // Whatever could not be written out is lost with the run that gives it up.
            }
        }
    }
    Release();
}

// Lets go of the file whatever state it is in, without a further write.
void TTextLineFile::Release() noexcept {
    FText.reset();
    FSource = nullptr;
    FSourceBlock = {};
    FHead.clear();
    FHeadTaken = 0;
    FPacked.reset();
    FWriteBehind.reset();
    FReplacement.Discard();
    FPosition = FEnd = 0;
    FMode = TMode::fmClosed;
    try {
        FFile.Close();
    } catch (...) {
        FFile = TSystemFile();
    }
}

TPackedKind PackedFileKind(const std::string& path) noexcept {
    if (path.empty() || !OrdinaryFileSize(path)) {
        return TPackedKind::pkNone;
    }
    try {
        TTextLineFile file;
        file.OpenRead(path);
        const TPackedKind kind = file.Packed();
        file.Close();
        return kind;
    } catch (...) {
        return TPackedKind::pkNone;
    }
}

TFileIdentity TTextLineFile::OpenedAs() const {
    return FText ? FText->Identity : FFile.OpenedAs();
}
