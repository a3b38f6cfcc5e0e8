#pragma once

#include "../system/unInOutError.h"
#include "../system/unSystemFile.h"
#include "unArchiveReader.h"
#include "unBlockPump.h"
#include "unInputPrefetch.h"
#include "unLineScanner.h"
#include "unPackedContent.h"
#include "unSliceReader.h"
#include "unStreamSliceReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the text of a file read ended at the end-of-text marker 0x1A while bytes followed it,
// which by the text rules are never read: a list with such a byte inside gives only the lines
// before it.
struct TTextCut {
    // The marker's place, in bytes from the start of the file.
    std::uint64_t MarkerOffset = 0;
    // The bytes after the marker: all of them for an ordinary file; for a pipe or a device, which
    // cannot tell without reading on, those that came in the transfer with the marker.
    std::uint64_t BytesAfter = 0;
    bool AllCounted = true;
};

// What ends each line written: CR LF, the format of the lists and the default, or LF alone,
// which the tools of a Unix pipeline expect (they would take a CR for part of the line).
enum TLineBreak : std::uint8_t { lbCrLf = 0, lbLf = 1 };

// The blocks of a stream that is not a file of its own (an archive's member): each valid until
// the next call, empty at its end.
using TBlockSource = std::function<std::span<const std::uint8_t>()>;

// What the ordinary file at path holds by its first bytes (see TTextLineFile::Packed); none for
// anything else, or a file that cannot be read. Reads nothing from a pipe or a device.
TPackedKind PackedFileKind(const std::string& path) noexcept;

// A file of 8-bit text, open for reading lines or for writing lines. Lines are UTF-16 strings
// without their line break, decoded and encoded with Wexlin's code page (unCodePage.h); the
// byte forms (ReadLineBytes, ReadLines, WriteLineBytes) skip the conversion, which maps one byte
// to one code unit and back, so they read and write the same bytes the UTF-16 forms would.
//
// Every operation raises EInOutError on failure. One thread uses a file at a time.
class TTextLineFile {
public:
    TTextLineFile() = default;
    ~TTextLineFile();
    TTextLineFile(const TTextLineFile&) = delete;
    TTextLineFile& operator=(const TTextLineFile&) = delete;

    // From the next open on, a wait of this file on a pipe, a FIFO or a device, and any further
    // read, ends with EInOutError 995 once stop is set: an aborted run needs no more input, and
    // must not hang on a writer or a reader that never comes.
    void SetStopRequest(const TStopRequest* stop) noexcept { FStop = stop; }
    // Whether ReadLines, on a pipe or FIFO whose marker is the last byte of a transfer, reads one
    // more transfer to learn whether bytes follow it (TextCut then tells of them). On by
    // default; off where those bytes belong to a later read of the same stream.
    void SetLookPastMarker(bool look) noexcept { FLookPastMarker = look; }
    // How far ReadLines may read ahead of its caller, in bytes (see TReadAhead): by default as far
    // as TReadAhead::MaxAheadBytes, memory that a run held tight by a limit may need elsewhere.
    void SetReadAhead(std::size_t bytes) noexcept { FReadAhead = bytes; }
    // The line break written after each line from now on; CR LF unless set.
    void SetLineBreak(TLineBreak lineBreak) noexcept;

    // An existing file, read from its first byte. The empty path reads standard input.
    void OpenRead(const std::string& path);
    // The file at path, whose text was read ahead: it reads as OpenRead would have read it then,
    // and fails as that open or read failed.
    void OpenRead(const std::string& path, TFileText text);
    // The stream of blocks, named name, read as a file is read.
    void OpenStream(const std::string& name, TBlockSource source);

    // Reading: what the input holds by its first bytes, a compressed stream, an archive or (none)
    // text. They are read here when not yet, in the transfers that reading the text takes anyway,
    // and stay the first bytes that the reads of lines give.
    TPackedKind Packed();
    // After Packed gave a kind: the input, for its decoder; the file is then closed.
    TPackedInput TakePacked();

    // Creates the file or empties it. The empty path writes standard output. An ordinary file
    // (or one not there yet) is not touched before Close: the lines go to a new file beside it,
    // which takes its place only when everything is written (see Close and Discard).
    //
    // With asRead, the path names a list that was read as it is described there: it is only
    // ever replaced whole, never emptied and written in place (where its folder takes no new
    // file the open fails with 5), and Close fails with 32 and leaves it as it is when it has
    // changed since.
    //
    // With namedAs, what the path named when the run began: a path that names another file now,
    // or a link where there was none, or a link to elsewhere, fails the open or Close with 1006
    // and nothing is written anywhere (see TReplacement::Open).
    void OpenRewrite(const std::string& path,
                     const std::optional<TFileIdentity>& asRead = std::nullopt,
                     const std::optional<TPathIdentity>& namedAs = std::nullopt);
    // Opens an existing file to write after its content. When one of its last 128 bytes is the
    // end-of-text marker 0x1A, the file is cut at the first such byte, so the new lines are not
    // hidden behind it; a marker further back is left alone. A FIFO, a pipe or a device has no
    // tail to look at: the lines simply follow. With namedAs, the file opened must be the one
    // the path named then, through the same name or link, or the open fails with 1006 before a
    // byte is written.
    void OpenAppend(const std::string& path,
                    const std::optional<TPathIdentity>& namedAs = std::nullopt);

    // True when no further line can be read: the input is exhausted or the next byte is 0x1A.
    bool AtEnd();
    std::u16string ReadLine();
    // The next line in its 8-bit form.
    void ReadLineBytes(std::string& line);
    // Hands every remaining line, in its 8-bit form, to onLine; afterwards AtEnd is true. The
    // view is valid only during the call. Large files are read ahead on a thread of its own.
    void ReadLines(const std::function<void(std::string_view)>& onLine);
    // As ReadLines, but an ordinary file of two slices or more, not read from yet, is read by
    // several readers at once (see TSliceReader): its lines go into batches on the readers'
    // threads, and onBatch gets each batch on the caller's thread, in the order of the file,
    // with the reader, to which it is given back after the call. Every batch has been cleared
    // when the call returns. Any other input, or where no reader thread can be had, goes line by
    // line to onLine.
    void ReadLinesSliced(const TSliceReading& slicing,
                         const std::function<void(TLineBatch&, TBatchReader&)>& onBatch,
                         const std::function<void(std::string_view)>& onLine);
    // After ReadLines: where the text ended at a marker that had bytes after it; none when the
    // text ended with the input, or at a marker that was its last byte.
    const std::optional<TTextCut>& TextCut() const noexcept { return FTextCut; }
    // After OpenAppend of an ordinary file: the first end-of-text marker of the old content
    // before the tail that the append looks at, which stays where it is, so that the lines
    // appended follow it and readers that stop there never see them; none when there is none.
    // Reads that part of the file in 128-byte transfers.
    std::optional<TTextCut> MarkerBeforeTail();

    // Writes the line, encoded, followed by the line break.
    void WriteLine(std::u16string_view line);
    // Writes the line's 8-bit form followed by the line break.
    void WriteLineBytes(std::string_view line);
    // From now on the transfers to a disk file or pipe happen on a thread of their own; a failed
    // transfer is then raised by a later WriteLineBytes or by Close. Character devices keep
    // their line-by-line writes.
    void EnableWriteBehind();

    // Writes out what is buffered and releases the file. When that last write fails, the file
    // stays open and the failure is raised.
    //
    // Writing an ordinary file is all or nothing: Close puts the new content of an overwrite in
    // the old file's place, in one step. If any write of this open failed, or that step fails,
    // nothing changes: the new content is given up (an append is cut back, see Discard), the
    // file is released, and the failure is raised. The stop request decides once, after the
    // last byte is written and made durable: set by then, the content is given up the same way
    // and Close raises 995; set later, the new content is in place and stays.
    void Close();
    // Ends writing and gives up what this open wrote where that can be undone: the new content
    // of an overwrite never takes the old file's place, and lines appended to an ordinary file
    // are cut off again, with the bytes that the end-of-text step removed put back. What went to
    // a device, a pipe or a file written in place stays, and what is buffered is still written
    // out where it can be. Releases the file; never raises. A file destroyed while open for
    // writing is discarded the same way.
    void Discard() noexcept;

    // The file being read, as it was when opened, before a byte of it was read (or read ahead):
    // a file that changes while it is read then no longer matches this.
    TFileIdentity OpenedAs() const;

    static constexpr std::size_t BufferSize = TransferSize;

private:
    enum class TMode { fmClosed, fmReading, fmWriting };
    enum class TOutputKind { okDiskOrPipe, okCharDevice };

    void CloseBeforeOpen();
    void StartReading(const std::string& path);
    void ReadHead();
    std::span<const std::uint8_t> TakeHead() noexcept;
    std::span<const std::uint8_t> NextSourceBlock();
    std::span<const std::uint8_t> NextStreamBlock();
    bool ReadsAhead() const;
    void ReadStreamSliced(const TSliceReading& slicing,
                          const std::function<void(TLineBatch&, TBatchReader&)>& onBatch,
                          const std::function<void(std::string_view)>& onLine);
    void OpenWriting(TSystemFile file);
    void CutAtTailMarker();
    bool CanUndo() const noexcept { return FReplacement.Active() || FAppendUndo.Active; }
    void CloseUndoable();
    void FlushWriting();
    void UndoAppend() noexcept;
    void Release() noexcept;
    void CheckReading() const;
    void CheckWriting() const;
    std::size_t ReadRaw(std::uint8_t* buffer, std::size_t size);
    const std::uint8_t* Refill();
    void NoteTextCut(std::uint64_t markerOffset, std::size_t bytesInBlock);
    void MarkExhausted() noexcept;
    void PutBytes(const std::uint8_t* bytes, std::size_t size);
    void WriteOutBuffer();

    TSystemFile FFile;
    TMode FMode = TMode::fmClosed;
    TOutputKind FOutputKind = TOutputKind::okDiskOrPipe;
    std::string FPath;
    std::array<std::uint8_t, BufferSize> FBuffer{};
    std::uint32_t FPosition = 0;
    std::uint32_t FEnd = 0;
    // Writing: the bytes FBuffer takes before it is written out; 0 until the first bytes come.
    std::uint32_t FBufferRoom = 0;
    TLineScanner FScanner;
    std::unique_ptr<TWriteBehind> FWriteBehind;
    // Reading: the place in the file of the next block read, and where the text ended short.
    std::uint64_t FNextOffset = 0;
    std::optional<TTextCut> FTextCut;
    // Reading a text read ahead: it, and how much of it has been handed on.
    std::optional<TFileText> FText;
    std::size_t FTextTaken = 0;
    // Reading a stream of blocks: its source, and what is left of the block last taken.
    TBlockSource FSource;
    std::span<const std::uint8_t> FSourceBlock;
    // The first bytes, read to tell the input's kind, and how many of them have been handed on;
    // whether the input ended within them (nothing more is asked of it then).
    std::optional<TPackedKind> FPacked;
    std::vector<std::uint8_t> FHead;
    std::size_t FHeadTaken = 0;
    bool FHeadExhausted = false;

    const TStopRequest* FStop = nullptr;
    TLineBreak FLineBreak = lbCrLf;
    std::size_t FReadAhead = TReadAhead::MaxAheadBytes;
    bool FLookPastMarker = true;
    // Appending: where the tail that the append looked at begins, and the old size.
    std::uint64_t FTailStart = 0;
    std::uint64_t FOldSize = 0;
    TReplacement FReplacement;
    // What an append to an ordinary file changed: where its lines begin, and the bytes from
    // there to the old end that the end-of-text step cut off.
    struct TAppendUndo {
        bool Active = false;
        std::uint64_t Start = 0;
        std::string Removed;
    } FAppendUndo;
    // The code of the first write of this open that failed; 0 while none has.
    std::int32_t FWriteFailure = 0;
};
