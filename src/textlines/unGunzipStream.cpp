/*
 * Inflates gzip data with zlib, one output buffer for each call of Next. Next asks Fill for more
 * compressed bytes only once zlib has used up the previous ones, and returns a view into the
 * buffer that the following call overwrites. An empty view means the input has ended.
 */
#include "unGunzipStream.h"

#include "../system/unInOutError.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace {

constexpr std::size_t OutputBytes = std::size_t{64} << 10;

} // namespace

struct TGunzipStream::TState {
    z_stream Stream{};
    std::unique_ptr<std::uint8_t[]> Output =
        std::make_unique_for_overwrite<std::uint8_t[]>(OutputBytes);
    bool StreamEnded = false; // the last stream begun has ended, checksum and all
    bool InputEnded = false;
};

TGunzipStream::TGunzipStream(TByteStream& compressed)
    : FCompressed(compressed), FState(std::make_unique<TState>()) {
    // 16 added to the window bits: a gzip stream, with its header and its checksum.
    if (inflateInit2(&FState->Stream, 16 + MAX_WBITS) != Z_OK) {
        throw EArchiveError("out of memory", true);
    }
}

TGunzipStream::~TGunzipStream() {
    inflateEnd(&FState->Stream);
}

bool TGunzipStream::Fill() {
    std::span<const std::uint8_t> bytes;
    try {
        bytes = FCompressed.Next();
    } catch (const EInOutError& error) {
        throw EArchiveError(FailureReason(error.Code, error.SystemError), true);
    }
    // zlib reads straight from the source's block, so that block must stay valid until avail_in
    // falls to 0.
    FState->Stream.next_in = const_cast<Bytef*>(bytes.data());
    FState->Stream.avail_in = static_cast<uInt>(bytes.size());
    return !bytes.empty();
}

std::span<const std::uint8_t> TGunzipStream::Next() {
    z_stream& stream = FState->Stream;
    stream.next_out = FState->Output.get();
    stream.avail_out = static_cast<uInt>(OutputBytes);
    // Goes round until at least one byte comes out: a header or an empty stream yields none, and
    // an empty view would pass for the end.
    while (stream.avail_out == OutputBytes && !FState->InputEnded) {
        if (stream.avail_in == 0 && !Fill()) {
            FState->InputEnded = true;
            if (!FState->StreamEnded) {
                throw EArchiveError("unexpected end of the gzip stream: the file is truncated",
                                    true);
            }
            break;
        }
        // The reset waits until more input is there, so input that ends right after a finished
        // stream is a normal end. inflateReset leaves the input and output positions as they are.
        if (FState->StreamEnded) {
            inflateReset(&stream);
            FState->StreamEnded = false;
        }
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            FState->StreamEnded = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            throw EArchiveError(std::string("damaged gzip stream: ") +
                                    (stream.msg != nullptr ? stream.msg : "invalid data"),
                                true);
        }
    }
    return {FState->Output.get(), OutputBytes - stream.avail_out};
}
