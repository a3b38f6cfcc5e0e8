#pragma once

#include "../system/unSystemFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The text of an ordinary file read whole ahead of its turn, with what reading it found.
struct TFileText {
    // The file's bytes as far as they were read: to its end, or to the end of the transfer that
    // held its first end-of-text marker (nothing after that is ever read as a line); to its end
    // always for a compressed file or an archive.
    std::vector<std::uint8_t> Bytes;
    // The file as it was when read; its Size is the file's size then.
    TFileIdentity Identity;
    // Why the open failed (Opened is false), or why a read failed after Bytes; null when the
    // file was read to its end or its marker.
    std::exception_ptr Failure;
    bool Opened = false;
};

// Reads the small ordinary files among a run's inputs ahead of their turn, on threads of their
// own, in transfers of 128 bytes like every read of an input: the run then
// scans one file while the next ones are opened and read, and a list of thousands of small
// files costs about what the same lines in one file cost. Each file is read whole by one reader,
// from front to back; the readers take the files in their order, so the ones held are always the
// next ones the run needs. Anything else (a large file, a pipe or
// a device, the standard input) is left to the caller, which reads it as usual when its turn
// comes; the files after it are read ahead meanwhile.
class TInputPrefetch {
public:
    // Files up to this size are read ahead, unless the caller gives another.
    static constexpr std::uint64_t MaxFileBytes = std::uint64_t{1} << 20;
    // Opening, looking at and closing a small file take as many system calls as reading it:
    // on a list of many files, two readers keep the run supplied where one alone would keep it
    // waiting.
    static constexpr std::size_t MaxReaders = 2;

    // Starts reading ahead the given inputs: a reader starts on another file while the text
    // held and not yet taken is below aheadBytes (or nothing is held), so at most aheadBytes
    // plus a file for each reader is held. Reads stop once stop is set. Starts `readers`
    // threads (1 to MaxReaders); raises std::system_error when none can be started. Files
    // larger than maxFileBytes are left to the caller.
    TInputPrefetch(std::vector<std::string> paths, const TStopRequest* stop, std::size_t aheadBytes,
                   std::size_t readers = 1, std::uint64_t maxFileBytes = MaxFileBytes);
    ~TInputPrefetch();
    TInputPrefetch(const TInputPrefetch&) = delete;
    TInputPrefetch& operator=(const TInputPrefetch&) = delete;

    // The text of the input at index, read ahead; none when it is the caller's to read. Inputs
    // are taken in their order, each once.
    std::optional<TFileText> Take(std::size_t index);

private:
    enum class TState : std::uint8_t { psWaiting, psRead, psLeft };

    void Run() noexcept;
    // The next input for a reader, once the text held leaves room for another file; none once
    // stopping, after every input not yet taken has been left to the caller.
    std::optional<std::size_t> NextToRead();
    void LeaveRest(std::unique_lock<std::mutex>& lock);
    bool RoomToResume() const noexcept;
    void StopReaders() noexcept;
    void Publish(std::size_t index, TState state, std::optional<TFileText> text);

    const std::vector<std::string> FPaths;
    const TStopRequest* const FStop;
    const std::size_t FAheadBytes;
    const std::uint64_t FMaxFileBytes;
    std::mutex FLock;
    // A text read or an input left to the caller (Take waits for it), and room made by a text
    // taken (readers wait for it): apart, so that neither side is woken for the other's news.
    std::condition_variable FPublished;
    std::condition_variable FRoomMade;
    std::vector<TState> FStates;
    std::vector<std::optional<TFileText>> FTexts;
    std::size_t FNextToRead = 0;
    std::size_t FHeldBytes = 0;
    std::size_t FHeldFiles = 0; // read or being read, and not yet taken
    std::size_t FWaitingReaders = 0;
    bool FStopping = false;
    std::vector<std::thread> FReaders;
};
