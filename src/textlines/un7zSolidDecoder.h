#pragma once

#include "un7zArchive.h"
#include "unArchiveReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The members of a solid 7z archive whose block is LZMA2 alone, decoded side by side: a
// multi-threaded LZMA2 encoder (7z's default) writes the block in parts that each begin with a
// reset of the dictionary, so each part decodes on its own. The parts are found by walking the
// LZMA2 chunk headers (no decoding), decoded by up to `threads` decoders with liblzma, each
// reading its part's compressed bytes from its own place in transfers of TransferSize, and
// handed out in order, cut into the members by their sizes and each checked against its CRC32.
// What the parts after the present one hold is bounded by aheadBytes.
//
// None where the archive is of another shape, its directory does not read, or its chunks do not
// walk to the block's end: libarchive reads it then, as every other 7z, and names what it finds.
// readAt reads from the archive, which is fileSize bytes. Raises EInOutError from the reads of
// the directory.
std::unique_ptr<TArchiveDecoder> MakeSolid7zDecoder(const T7zReadAt& readAt, std::uint64_t fileSize,
                                                    const std::atomic<bool>& quit, unsigned threads,
                                                    std::size_t aheadBytes);
