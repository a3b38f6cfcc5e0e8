#pragma once

#include "unArchiveReader.h"

#include <memory>

// The text of an xz stream (or of several, one after the other), decompressed with liblzma on as
// many threads as the processors the process may use, where the stream was made in blocks (as
// "xz -T" makes it); liblzma checks each block against its check. Raises EArchiveError.
class TXzStream final : public TByteStream {
public:
    explicit TXzStream(TByteStream& compressed);
    ~TXzStream() override;
    TXzStream(const TXzStream&) = delete;
    TXzStream& operator=(const TXzStream&) = delete;

    std::span<const std::uint8_t> Next() override;

private:
    struct TState;
    TByteStream& FCompressed;
    std::unique_ptr<TState> FState;
};
