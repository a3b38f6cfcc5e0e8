#pragma once

#include "unArchiveReader.h"

#include <memory>

// The text of a gzip stream, decompressed with zlib from the compressed bytes, which it checks
// against each stream's checksum and length: a damaged stream fails where zlib finds it, at the
// latest at its end. Streams that follow one another (gzip's own way of joining files) are read
// as one. Raises EArchiveError.
class TGunzipStream final : public TByteStream {
public:
    explicit TGunzipStream(TByteStream& compressed);
    ~TGunzipStream() override;
    TGunzipStream(const TGunzipStream&) = delete;
    TGunzipStream& operator=(const TGunzipStream&) = delete;

    std::span<const std::uint8_t> Next() override;

private:
    bool Fill();

    struct TState;
    TByteStream& FCompressed;
    std::unique_ptr<TState> FState;
};
