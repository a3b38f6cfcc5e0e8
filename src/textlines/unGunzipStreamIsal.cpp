#include "../system/unInOutError.h"
#include "unGunzipStream.h"

#include <isa-l/igzip_lib.h>
#include <string>

// On Linux a gzip stream is decompressed with ISA-L's inflate, which gives the same bytes as
// zlib's at about three times its speed, so that the decompression no longer holds up a run's
// loading: it checks each stream's header, checksum and length as zlib does. The reasons it
// gives are told in zlib's words, which the Windows build (zlib) gives too.

namespace {

constexpr std::size_t OutputBytes = std::size_t{64} << 10;

std::string ReasonOf(int result) {
    switch (result) {
    case ISAL_INCORRECT_CHECKSUM:
        return "incorrect data check";
    case ISAL_INVALID_WRAPPER:
        return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
        return "unknown compression method";
    case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
    case ISAL_INVALID_SYMBOL:
        return "invalid code";
    case ISAL_INVALID_BLOCK:
        return "invalid block type";
    default:
        return "invalid data";
    }
}

} // namespace

struct TGunzipStream::TState {
    inflate_state Stream{};
    std::unique_ptr<std::uint8_t[]> Output =
        std::make_unique_for_overwrite<std::uint8_t[]>(OutputBytes);
    bool StreamEnded = false; // the last stream begun has ended, checksum and all
    bool InputEnded = false;

    void Begin() noexcept {
        isal_inflate_reset(&Stream);
        Stream.crc_flag = ISAL_GZIP;
        StreamEnded = false;
    }
};

TGunzipStream::TGunzipStream(TByteStream& compressed)
    : FCompressed(compressed), FState(std::make_unique<TState>()) {
    isal_inflate_init(&FState->Stream);
    FState->Stream.crc_flag = ISAL_GZIP;
}

TGunzipStream::~TGunzipStream() = default;

bool TGunzipStream::Fill() {
    std::span<const std::uint8_t> bytes;
    try {
        bytes = FCompressed.Next();
    } catch (const EInOutError& error) {
        throw EArchiveError(FailureReason(error.Code, error.SystemError), true);
    }
    FState->Stream.next_in = const_cast<std::uint8_t*>(bytes.data());
    FState->Stream.avail_in = static_cast<std::uint32_t>(bytes.size());
    return !bytes.empty();
}

std::span<const std::uint8_t> TGunzipStream::Next() {
    inflate_state& stream = FState->Stream;
    stream.next_out = FState->Output.get();
    stream.avail_out = static_cast<std::uint32_t>(OutputBytes);
    while (stream.avail_out == OutputBytes && !FState->InputEnded) {
        if (stream.avail_in == 0 && !Fill()) {
            FState->InputEnded = true;
            if (!FState->StreamEnded) {
                throw EArchiveError("unexpected end of the gzip stream: the file is truncated",
                                    true);
            }
            break;
        }
        if (FState->StreamEnded) {
            // Streams that follow one another are read as one, gzip's own way of joining files.
            const auto input = stream.next_in;
            const auto available = stream.avail_in;
            const auto output = stream.next_out;
            const auto room = stream.avail_out;
            FState->Begin();
            stream.next_in = input;
            stream.avail_in = available;
            stream.next_out = output;
            stream.avail_out = room;
        }
        const int result = isal_inflate(&stream);
        if (result < 0) {
            throw EArchiveError("damaged gzip stream: " + ReasonOf(result), true);
        }
        if (stream.block_state == ISAL_BLOCK_FINISH) {
            FState->StreamEnded = true;
        }
    }
    return {FState->Output.get(), OutputBytes - stream.avail_out};
}
