/*
 * Decompresses xz data pulled block by block from another byte stream and hands the text on in
 * pieces of at most 64 KiB. The constructor sets up liblzma's threaded decoder, and each Next
 * feeds it input until some output appears. Failures of liblzma and of reading the input both
 * leave as EArchiveError. The decoder's state and the one output buffer live as long as the
 * object, so each piece is overwritten by the following Next.
 */
#include "unXzStream.h"

#include "../system/unInOutError.h"
#include "../system/unProcessors.h"

#include <algorithm>
#include <cstdint>
#include <lzma.h>
#include <string>

namespace {

constexpr std::size_t OutputBytes = std::size_t{64} << 10;
// What the threads may take together; where more threads would need more, liblzma decodes on
// fewer: each holds a block of the stream and its text (some 60 MB for "xz -6 -T0").
constexpr std::uint64_t ThreadingMemory = std::uint64_t{512} << 20;

// liblzma's codes in the words of xz itself.
std::string ReasonOf(lzma_ret result) {
    switch (result) {
    case LZMA_MEM_ERROR:
        return "out of memory";
    case LZMA_FORMAT_ERROR:
        return "damaged xz stream: file format not recognized";
    case LZMA_OPTIONS_ERROR:
        return "damaged xz stream: unsupported options";
    case LZMA_DATA_ERROR:
        return "damaged xz stream: compressed data is corrupt";
    case LZMA_BUF_ERROR:
        return "unexpected end of the xz stream: the file is truncated";
    case LZMA_UNSUPPORTED_CHECK:
        return "damaged xz stream: unsupported type of integrity check";
    default:
        return "damaged xz stream: internal error " + std::to_string(static_cast<int>(result));
    }
}

} // namespace

struct TXzStream::TState {
    lzma_stream Stream = LZMA_STREAM_INIT;
    std::unique_ptr<std::uint8_t[]> Output =
        std::make_unique_for_overwrite<std::uint8_t[]>(OutputBytes);
    bool InputEnded = false;
    bool Ended = false;
};

TXzStream::TXzStream(TByteStream& compressed)
    : FCompressed(compressed), FState(std::make_unique<TState>()) {
    lzma_mt options{};
    options.flags = LZMA_CONCATENATED;
    // liblzma refuses a thread count of zero, hence the floor of one.
    options.threads = std::max(1u, UsableProcessors());
    options.memlimit_threading = ThreadingMemory;
    // No hard limit: a stream needing more than ThreadingMemory is still decoded, with fewer
    // threads.
    options.memlimit_stop = UINT64_MAX;
    const lzma_ret result = lzma_stream_decoder_mt(&FState->Stream, &options);
    if (result != LZMA_OK) {
        throw EArchiveError(ReasonOf(result), true);
    }
}

TXzStream::~TXzStream() {
    lzma_end(&FState->Stream);
}

std::span<const std::uint8_t> TXzStream::Next() {
    lzma_stream& stream = FState->Stream;
    stream.next_out = FState->Output.get();
    stream.avail_out = OutputBytes;
    // A call may take input and give no text yet; returning then would look like the end, since an
    // empty span means that. With avail_out at 60000 after a call, the loop stops and 5536 bytes
    // are returned.
    while (stream.avail_out == OutputBytes && !FState->Ended) {
        // next_in points into the source's block without a copy, so another is fetched only once
        // this one is used up.
        if (stream.avail_in == 0 && !FState->InputEnded) {
            std::span<const std::uint8_t> bytes;
            try {
                bytes = FCompressed.Next();
            } catch (const EInOutError& error) {
                throw EArchiveError(FailureReason(error.Code, error.SystemError), true);
            }
            stream.next_in = bytes.data();
            stream.avail_in = bytes.size();
            FState->InputEnded = bytes.empty();
        }
        // With LZMA_CONCATENATED, LZMA_STREAM_END comes only under LZMA_FINISH, as another stream
        // might follow; truncated input makes no progress there and ends in LZMA_BUF_ERROR.
        const lzma_ret result = lzma_code(&stream, FState->InputEnded ? LZMA_FINISH : LZMA_RUN);
        if (result == LZMA_STREAM_END) {
            FState->Ended = true;
        } else if (result != LZMA_OK) {
            throw EArchiveError(ReasonOf(result), true);
        }
    }
    return {FState->Output.get(), OutputBytes - stream.avail_out};
}
