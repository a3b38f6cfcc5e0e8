/*
 * Reads the directory of a 7z archive: where its packed data lies, the dictionary size it needs
 * and its entries; the data itself stays packed. Read7zArchive checks the start of the file, loads
 * the header, unpacks it through DecodeHeader while it is packed, and hands it to ArchiveOf. The
 * functions below that share a TCursor, which moves on with each value, so they must run in the
 * order of the format. Streams come before files, because entries take their sizes and CRCs from
 * TStreams. What does not fit throws EOtherShape, which becomes an empty result.
 */
#include "un7zArchive.h"

#include "unBlockPump.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <memory>

namespace {

constexpr std::array<std::uint8_t, 6> Signature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Six bytes of signature, two of version, a CRC of four, then the 20 bytes it covers. Places in
// the archive count from the end of this block.
constexpr std::uint64_t SignatureHeaderSize = 32;
// Directories beyond this are left to libarchive: a damaged size must not make the reader here
// take the memory it names.
constexpr std::uint64_t MaxHeaderBytes = std::uint64_t{64} << 20;

// The property marks of the 7z directory.
enum : std::uint8_t {
    idEnd = 0x00,
    idHeader = 0x01,
    idArchiveProperties = 0x02,
    idAdditionalStreamsInfo = 0x03,
    idMainStreamsInfo = 0x04,
    idFilesInfo = 0x05,
    idPackInfo = 0x06,
    idUnpackInfo = 0x07,
    idSubStreamsInfo = 0x08,
    idSize = 0x09,
    idCrc = 0x0A,
    idFolder = 0x0B,
    idCodersUnpackSize = 0x0C,
    idNumUnpackStream = 0x0D,
    idEmptyStream = 0x0E,
    idEmptyFile = 0x0F,
    idAnti = 0x10,
    idName = 0x11,
    idWinAttributes = 0x15,
    // Stands where idHeader would when the header itself is packed.
    idEncodedHeader = 0x17,
};

// The one method accepted for the archive's data; LZMA below is accepted only for a packed header.
constexpr std::uint8_t Lzma2Method = 0x21;
constexpr std::array<std::uint8_t, 3> LzmaMethod = {0x03, 0x01, 0x01};
constexpr std::uint32_t DirectoryAttribute = 0x10;
constexpr std::uint32_t UnixModeAttribute = 0x8000; // the high 16 bits hold the POSIX mode
constexpr std::uint32_t TypeMask = 0170000;
constexpr std::uint32_t RegularType = 0100000;
constexpr std::uint32_t DirectoryType = 0040000;

// Anything the reader here does not take: the archive goes to libarchive.
struct EOtherShape {};

// Leaves any depth of parsing at once; Read7zArchive catches the exception and returns nothing.
[[noreturn]] void OtherShape() {
    throw EOtherShape{};
}

// Reads the directory's bytes; each value is checked against the bytes left.
class TCursor {
public:
    // Keeps pointers only, so the bytes must outlive the cursor and every cursor made by Sub.
    TCursor(const std::uint8_t* bytes, std::size_t size) : FAt(bytes), FEnd(bytes + size) {}

    std::uint8_t Byte() {
        Need(1);
        return *FAt++;
    }

    // 7z's NUMBER: the first byte's high bits tell how many bytes follow, little-endian.
    std::uint64_t Number() {
        const std::uint8_t first = Byte();
        std::uint64_t value = 0;
        // Each leading one bit adds a low byte; the bits below the first zero bit are the highest
        // part. 0x81 0x02 gives 0x02 from the second byte and 1 from the first, shifted by 8: 258.
        // A first byte of 0xFF has no zero bit, so the loop runs out after eight bytes.
        for (int extra = 0; extra < 8; ++extra) {
            const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> extra);
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * extra));
            }
            value |= std::uint64_t{Byte()} << (8 * extra);
        }
        return value;
    }

    // A number that will size a container. Callers pass the bytes left as the limit, since each
    // item takes at least a byte or, for a sub-stream count, more would not be plausible; a
    // damaged count thus cannot ask for a huge allocation.
    std::size_t Count(std::size_t limit) {
        const std::uint64_t value = Number();
        if (value > limit) {
            OtherShape();
        }
        return static_cast<std::size_t>(value);
    }

    // A fixed 32-bit little-endian value, unlike Number: CRCs and attributes are stored this way.
    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{Byte()} << (8 * i);
        }
        return value;
    }

    void Skip(std::uint64_t size) {
        Need(size);
        FAt += size;
    }

    // A cursor over the next size bytes, which this one passes by.
    TCursor Sub(std::uint64_t size) {
        Need(size);
        TCursor sub(FAt, static_cast<std::size_t>(size));
        FAt += size;
        return sub;
    }

    // Flags packed with the highest bit first: 0xA0 for a count of 3 gives true, false, true. A
    // new byte is taken every eight flags, and the unused bits of the last one are ignored.
    std::vector<bool> Bits(std::size_t count) {
        std::vector<bool> bits(count);
        std::uint8_t byte = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 8 == 0) {
                byte = Byte();
            }
            bits[i] = (byte & (0x80u >> (i % 8))) != 0;
        }
        return bits;
    }

    // A byte that says all are defined, or the vector of those that are.
    std::vector<bool> Defined(std::size_t count) {
        return Byte() != 0 ? std::vector<bool>(count, true) : Bits(count);
    }

    // Only defined items have a word in the bytes, so an undefined one must not move the cursor;
    // it stays without a value.
    std::vector<std::optional<std::uint32_t>> Digests(std::size_t count) {
        const std::vector<bool> defined = Defined(count);
        std::vector<std::optional<std::uint32_t>> digests(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (defined[i]) {
                digests[i] = Word();
            }
        }
        return digests;
    }

    std::size_t Left() const noexcept { return static_cast<std::size_t>(FEnd - FAt); }
    const std::uint8_t* At() const noexcept { return FAt; }

private:
    void Need(std::uint64_t size) const {
        // Compares with what is left instead of adding to FAt, so that a huge size cannot carry
        // the pointer past the end before the test.
        if (size > Left()) {
            OtherShape();
        }
    }

    const std::uint8_t* FAt;
    const std::uint8_t* FEnd;
};

// A folder of one coder: all the reader here decodes.
struct TFolder {
    std::vector<std::uint8_t> Method;
    std::vector<std::uint8_t> Properties;
    std::uint64_t UnpackSize = 0;
    // Absent where the archive states none; the check against it is then left out.
    std::optional<std::uint32_t> Crc;
};

// What the pack, unpack and sub-stream sections say together. Sizes and Crcs run in parallel, one
// element for each unpacked stream, and ReadFilesInfo uses one index for both.
struct TStreams {
    // Counted from the end of the signature header, not from the start of the file.
    std::uint64_t PackPlace = 0;
    std::vector<std::uint64_t> PackSizes;
    std::vector<TFolder> Folders;
    std::vector<std::uint64_t> Sizes; // of the streams of the folders, in order
    std::vector<std::optional<std::uint32_t>> Crcs;
};

// Takes a mark that the format requires at this point; any other byte ends the reading.
void Expect(TCursor& cursor, std::uint8_t id) {
    if (cursor.Byte() != id) {
        OtherShape();
    }
}

void ReadPackInfo(TCursor& cursor, TStreams& streams) {
    streams.PackPlace = cursor.Number();
    streams.PackSizes.resize(cursor.Count(cursor.Left()));
    for (std::uint8_t id = cursor.Byte(); id != idEnd; id = cursor.Byte()) {
        if (id == idSize) {
            for (std::uint64_t& size : streams.PackSizes) {
                size = cursor.Number();
            }
        } else if (id == idCrc) {
            // The CRCs of the packed streams are not kept, but must be read to bring the cursor to
            // the next mark.
            cursor.Digests(streams.PackSizes.size());
        } else {
            OtherShape();
        }
    }
}

// Folders of more than one coder (a filter before the compression, encryption beside it) or of
// several packed streams are another shape.
TFolder ReadFolder(TCursor& cursor) {
    if (cursor.Number() != 1) {
        OtherShape();
    }
    const std::uint8_t flags = cursor.Byte();
    // The low four bits of the flags give the length of the method's id, and 0x20 says that
    // properties follow.
    if ((flags & 0xC0) != 0 || (flags & 0x10) != 0) { // alternatives, or several streams
        OtherShape();
    }
    TFolder folder;
    // Hides the mark idSize within this function: here it is the length of the method's id.
    const std::size_t idSize = flags & 0x0F;
    // The copy is cut to the bytes left so that it stays inside the buffer; Skip then refuses a
    // length that was too long.
    folder.Method.assign(cursor.At(), cursor.At() + std::min(idSize, cursor.Left()));
    cursor.Skip(idSize);
    if ((flags & 0x20) != 0) {
        const std::size_t size = cursor.Count(cursor.Left());
        folder.Properties.assign(cursor.At(), cursor.At() + size);
        cursor.Skip(size);
    }
    // A single coder with one input and one output has no bindings or packed stream indexes after
    // it, so the folder's bytes end here.
    return folder;
}

void ReadUnpackInfo(TCursor& cursor, TStreams& streams) {
    Expect(cursor, idFolder);
    streams.Folders.resize(cursor.Count(cursor.Left()));
    if (cursor.Byte() != 0) { // folders kept elsewhere
        OtherShape();
    }
    for (TFolder& folder : streams.Folders) {
        folder = ReadFolder(cursor);
    }
    Expect(cursor, idCodersUnpackSize);
    // The format lists the unpacked sizes after all folders, hence a second pass in the same
    // order.
    for (TFolder& folder : streams.Folders) {
        folder.UnpackSize = cursor.Number();
    }
    for (std::uint8_t id = cursor.Byte(); id != idEnd; id = cursor.Byte()) {
        if (id != idCrc) {
            OtherShape();
        }
        const auto digests = cursor.Digests(streams.Folders.size());
        for (std::size_t i = 0; i < digests.size(); ++i) {
            streams.Folders[i].Crc = digests[i];
        }
    }
}

// The streams each folder holds: their sizes (the last one the rest of the folder) and CRCs (a
// folder's own where it holds one stream).
void ReadSubStreamsInfo(TCursor& cursor, TStreams& streams) {
    // A folder holds one stream unless the archive gives counts. The folders must have been read
    // already, since their number, sizes and CRCs steer everything below.
    std::vector<std::size_t> counts(streams.Folders.size(), 1);
    std::uint8_t id = cursor.Byte();
    if (id == idNumUnpackStream) {
        for (std::size_t& count : counts) {
            count = cursor.Count(cursor.Left());
        }
        id = cursor.Byte();
    }
    const bool sized = id == idSize;
    for (std::size_t f = 0; f < streams.Folders.size(); ++f) {
        std::uint64_t sum = 0;
        // Only the sizes before the last are stored. A folder of 100 bytes with three streams
        // stores, say, 30 and 50, and the last one gets 100 - 80 = 20.
        for (std::size_t i = 0; i + 1 < counts[f] && sized; ++i) {
            const std::uint64_t size = cursor.Number();
            streams.Sizes.push_back(size);
            sum += size;
            if (sum > streams.Folders[f].UnpackSize) {
                OtherShape();
            }
        }
        // Without stored sizes there is no telling how several streams share the folder.
        if (counts[f] > 1 && !sized) {
            OtherShape();
        }
        // A folder may hold no streams at all; it then adds neither a size nor a CRC.
        if (counts[f] > 0) {
            streams.Sizes.push_back(streams.Folders[f].UnpackSize - sum);
        }
    }
    if (sized) {
        id = cursor.Byte();
    }
    // The CRC list leaves out streams whose CRC is known from the folder. With one folder of a
    // single stream and a CRC, and another of three streams, it has three items. This count must
    // match exactly, or the cursor would lose its place.
    std::size_t unknown = 0;
    for (std::size_t f = 0; f < counts.size(); ++f) {
        unknown += counts[f] == 1 && streams.Folders[f].Crc ? 0 : counts[f];
    }
    std::vector<std::optional<std::uint32_t>> digests;
    for (; id != idEnd; id = cursor.Byte()) {
        if (id != idCrc) {
            OtherShape();
        }
        digests = cursor.Digests(unknown);
    }
    std::size_t next = 0;
    // Puts both sources of CRCs back into stream order. next moves only for streams that the list
    // covers, and a missing list leaves them without a CRC.
    for (std::size_t f = 0; f < counts.size(); ++f) {
        for (std::size_t i = 0; i < counts[f]; ++i) {
            if (counts[f] == 1 && streams.Folders[f].Crc) {
                streams.Crcs.push_back(streams.Folders[f].Crc);
            } else {
                streams.Crcs.push_back(next < digests.size() ? digests[next] : std::nullopt);
                ++next;
            }
        }
    }
}

TStreams ReadStreamsInfo(TCursor& cursor) {
    TStreams streams;
    bool subStreams = false;
    // ReadUnpackInfo has to come before ReadSubStreamsInfo, which works on the folders found
    // there.
    for (std::uint8_t id = cursor.Byte(); id != idEnd; id = cursor.Byte()) {
        if (id == idPackInfo) {
            ReadPackInfo(cursor, streams);
        } else if (id == idUnpackInfo) {
            ReadUnpackInfo(cursor, streams);
        } else if (id == idSubStreamsInfo) {
            ReadSubStreamsInfo(cursor, streams);
            subStreams = true;
        } else {
            OtherShape();
        }
    }
    // Without a sub-stream section each folder is one stream, with the folder's own size and CRC.
    if (!subStreams) {
        for (const TFolder& folder : streams.Folders) {
            streams.Sizes.push_back(folder.UnpackSize);
            streams.Crcs.push_back(folder.Crc);
        }
    }
    return streams;
}

// UTF-16LE names, each ended by a zero, as UTF-8.
std::vector<std::string> ReadNames(TCursor& cursor, std::size_t count) {
    // A byte other than zero says that the names are kept elsewhere.
    if (cursor.Byte() != 0) {
        OtherShape();
    }
    std::vector<std::string> names(count);
    const auto unit = [&cursor] {
        // The low byte is read in a statement of its own, since the order of two Byte calls within
        // one expression would not be fixed.
        const std::uint32_t low = cursor.Byte();
        return low | (std::uint32_t{cursor.Byte()} << 8);
    };
    for (std::string& name : names) {
        for (std::uint32_t code = unit(); code != 0; code = unit()) {
            // A high surrogate needs a low one after it: 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. An unpaired half has no UTF-8 form and is refused here and
            // below.
            if (code >= 0xD800 && code < 0xDC00) {
                const std::uint32_t second = unit();
                if (second < 0xDC00 || second >= 0xE000) {
                    OtherShape();
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
            } else if (code >= 0xDC00 && code < 0xE000) {
                OtherShape();
            }
            if (code < 0x80) {
                name += static_cast<char>(code);
            } else if (code < 0x800) {
                name += static_cast<char>(0xC0 | (code >> 6));
                name += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                name += static_cast<char>(0xE0 | (code >> 12));
                name += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                name += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                name += static_cast<char>(0xF0 | (code >> 18));
                name += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                name += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                name += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
    }
    return names;
}

std::vector<std::optional<std::uint32_t>> ReadAttributes(TCursor& cursor, std::size_t count) {
    const std::vector<bool> defined = cursor.Defined(count);
    // As with the names, anything but zero means that the values are kept elsewhere.
    if (cursor.Byte() != 0) {
        OtherShape();
    }
    std::vector<std::optional<std::uint32_t>> attributes(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (defined[i]) {
            attributes[i] = cursor.Word();
        }
    }
    return attributes;
}

// Whether the entry is a directory, by its attributes and by having no bytes while not being
// an empty file; entries of other kinds (links, devices) are another shape.
bool IsDirectory(const std::optional<std::uint32_t>& attribute, bool emptyStream, bool emptyFile) {
    const bool byStreams = emptyStream && !emptyFile;
    bool directory = byStreams || (attribute && (*attribute & DirectoryAttribute) != 0);
    // The mode counts only where its flag is set and it is not zero. Attribute 0x81A48020 has the
    // mode 0100644, whose type is a regular file; 0x41ED8010 has 040755, a directory.
    if (attribute && (*attribute & UnixModeAttribute) != 0 && (*attribute >> 16) != 0) {
        const std::uint32_t type = (*attribute >> 16) & TypeMask;
        if (type != RegularType && type != DirectoryType) {
            OtherShape();
        }
        // The two accounts of the entry must agree, or it is unclear which one to believe.
        if ((type == DirectoryType) != directory) {
            OtherShape();
        }
    }
    // A directory with a stream would take bytes that ReadFilesInfo hands out to the entries in
    // order.
    if (directory && !emptyStream) {
        OtherShape();
    }
    return directory;
}

std::vector<T7zEntry> ReadFilesInfo(TCursor& cursor, const TStreams& streams) {
    const std::size_t count = cursor.Count(cursor.Left());
    std::vector<bool> emptyStream(count, false);
    std::vector<bool> emptyFile;
    std::vector<std::string> names;
    std::vector<std::optional<std::uint32_t>> attributes(count);
    for (std::uint64_t id = cursor.Number(); id != idEnd; id = cursor.Number()) {
        // Each property gets a cursor over its own bytes, so that kinds not handled below, such as
        // times, are passed by and a wrong one cannot run into the next.
        TCursor property = cursor.Sub(cursor.Number());
        const std::size_t empties =
            static_cast<std::size_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
        if (id == idEmptyStream) {
            // Has to come before the empty-file and anti marks, whose vectors have one bit for
            // each entry without a stream, not for each entry.
            emptyStream = property.Bits(count);
        } else if (id == idEmptyFile) {
            emptyFile = property.Bits(empties);
        } else if (id == idAnti) {
            const std::vector<bool> anti = property.Bits(empties);
            if (std::find(anti.begin(), anti.end(), true) != anti.end()) {
                OtherShape(); // an entry that deletes on extraction
            }
        } else if (id == idName) {
            names = ReadNames(property, count);
        } else if (id == idWinAttributes) {
            attributes = ReadAttributes(property, count);
        }
    }
    // Also refuses a directory that has entries but no names.
    if (names.size() != count) {
        OtherShape();
    }
    std::vector<T7zEntry> entries(count);
    // Two indexes run beside i: stream counts the entries with bytes, empty those without. For a
    // file, an empty file and a directory, emptyStream is 0 1 1 and emptyFile 1 0, so the third
    // entry looks at emptyFile[1].
    std::size_t stream = 0;
    std::size_t empty = 0;
    for (std::size_t i = 0; i < count; ++i) {
        T7zEntry& entry = entries[i];
        entry.Name = std::move(names[i]);
        // Without an empty-file property the vector is empty, and every entry without a stream
        // counts as a directory.
        const bool isEmptyFile = emptyStream[i] && empty < emptyFile.size() && emptyFile[empty];
        entry.Regular = !IsDirectory(attributes[i], emptyStream[i], isEmptyFile);
        if (emptyStream[i]) {
            ++empty;
            continue;
        }
        // More entries with bytes than streams: the lists do not belong together.
        if (stream >= streams.Sizes.size()) {
            OtherShape();
        }
        entry.HasBytes = true;
        entry.Size = streams.Sizes[stream];
        entry.Crc = streams.Crcs[stream];
        ++stream;
    }
    // A stream left over would be data that no entry names.
    if (stream != streams.Sizes.size()) {
        OtherShape();
    }
    return entries;
}

// size bytes from the place, read in transfers of TransferSize; a short read is another shape.
std::vector<std::uint8_t> ReadRange(const T7zReadAt& readAt, std::uint64_t place,
                                    std::uint64_t size) {
    // Allocates the whole size at once, so callers check it against MaxHeaderBytes and the file's
    // size first.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t want = std::min(TransferSize, bytes.size() - at);
        // A read may give fewer bytes than wanted, and the loop goes on from there; only zero
        // bytes end it.
        const std::size_t got = readAt(place + at, bytes.data() + at, want);
        if (got == 0) {
            OtherShape();
        }
        at += got;
    }
    return bytes;
}

// A packed header: one folder of LZMA or LZMA2, decoded whole with liblzma and held against its
// CRC.
std::vector<std::uint8_t> DecodeHeader(const T7zReadAt& readAt, std::uint64_t fileSize,
                                       const TStreams& streams) {
    if (streams.Folders.size() != 1 || streams.PackSizes.size() != 1) {
        OtherShape();
    }
    const TFolder& folder = streams.Folders[0];
    const std::uint64_t place = SignatureHeaderSize + streams.PackPlace;
    // Both sizes are bounded before anything is allocated, and place is compared first so that
    // fileSize - place cannot wrap around.
    if (folder.UnpackSize > MaxHeaderBytes || streams.PackSizes[0] > MaxHeaderBytes ||
        place > fileSize || streams.PackSizes[0] > fileSize - place) {
        OtherShape();
    }
    lzma_filter filters[2] = {};
    const bool lzma2 = folder.Method == std::vector<std::uint8_t>{Lzma2Method};
    if (!lzma2 &&
        folder.Method != std::vector<std::uint8_t>(LzmaMethod.begin(), LzmaMethod.end())) {
        OtherShape();
    }
    filters[0].id = lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
    // Ends the filter chain, as liblzma requires.
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, folder.Properties.data(),
                               folder.Properties.size()) != LZMA_OK) {
        OtherShape();
    }
    // liblzma allocates the options with malloc when given no allocator and leaves them to the
    // caller, so they are freed on every way out, exceptions included.
    const std::unique_ptr<void, decltype(&std::free)> options(filters[0].options, &std::free);
    const std::vector<std::uint8_t> packed = ReadRange(readAt, place, streams.PackSizes[0]);
    std::vector<std::uint8_t> header(static_cast<std::size_t>(folder.UnpackSize));
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        OtherShape();
    }
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = header.data();
    stream.avail_out = header.size();
    lzma_ret result = LZMA_OK;
    // Ends when the header is full, since a raw LZMA stream need not carry an end mark. A step
    // that neither takes input nor gives output breaks the loop, as truncated data would otherwise
    // keep it going.
    while (stream.avail_out > 0 && result == LZMA_OK) {
        const std::size_t before = stream.avail_out + stream.avail_in;
        result = lzma_code(&stream, LZMA_RUN);
        if (stream.avail_out + stream.avail_in == before) {
            break;
        }
    }
    // Comes before the checks, because OtherShape throws and the decoder's memory would be lost.
    lzma_end(&stream);
    if (stream.avail_out != 0 || (result != LZMA_OK && result != LZMA_STREAM_END) ||
        (folder.Crc && lzma_crc32(header.data(), header.size(), 0) != *folder.Crc)) {
        OtherShape();
    }
    return header;
}

T7zArchive ArchiveOf(TCursor& cursor, std::uint64_t fileSize, std::uint64_t headerPlace) {
    TStreams streams;
    std::vector<T7zEntry> entries;
    for (std::uint8_t id = cursor.Byte(); id != idEnd; id = cursor.Byte()) {
        if (id == idArchiveProperties) {
            for (std::uint64_t type = cursor.Number(); type != idEnd; type = cursor.Number()) {
                // Archive properties are not used; each states its size, so it can be passed by
                // unread.
                cursor.Skip(cursor.Number());
            }
        } else if (id == idMainStreamsInfo) {
            streams = ReadStreamsInfo(cursor);
        } else if (id == idFilesInfo) {
            // Uses the streams read so far: if the files came first, an entry with bytes would
            // find none and be refused.
            entries = ReadFilesInfo(cursor, streams);
        } else {
            OtherShape(); // additional streams, or something newer
        }
    }
    // Stricter than for a packed header: the data must be one folder with one packed stream, in
    // LZMA2, whose properties are a single byte.
    if (streams.Folders.size() != 1 || streams.PackSizes.size() != 1 ||
        streams.Folders[0].Method != std::vector<std::uint8_t>{Lzma2Method} ||
        streams.Folders[0].Properties.size() != 1) {
        OtherShape();
    }
    T7zArchive archive;
    archive.PackStart = SignatureHeaderSize + streams.PackPlace;
    archive.PackSize = streams.PackSizes[0];
    archive.UnpackSize = streams.Folders[0].UnpackSize;
    const auto dictionary = Lzma2DictionarySize(streams.Folders[0].Properties[0]);
    // The packed data must lie wholly before the header. The start is compared first, so that the
    // subtraction after it cannot wrap around.
    if (!dictionary || archive.PackStart > headerPlace ||
        archive.PackSize > headerPlace - archive.PackStart || headerPlace > fileSize) {
        OtherShape();
    }
    archive.DictionarySize = *dictionary;
    archive.Entries = std::move(entries);
    return archive;
}

} // namespace

// The sizes go 2, 3, 4, 6, 8 and so on in steps of the power of two: property 24 gives 2 << 23, 16
// MiB, and 25 gives 3 << 23, 24 MiB. Property 40 would be 4 GiB, one more than 32 bits hold, so it
// is the largest value instead; above 40 nothing is defined.
std::optional<std::uint32_t> Lzma2DictionarySize(std::uint8_t property) noexcept {
    if (property > 40) {
        return std::nullopt;
    }
    if (property == 40) {
        return UINT32_MAX;
    }
    return (std::uint32_t{2} | (property & 1u)) << (property / 2 + 11);
}

// Gives nothing both for a file that is no 7z archive and for one whose shape is not taken. Only
// EOtherShape is caught: whatever else readAt or an allocation throws reaches the caller.
std::optional<T7zArchive> Read7zArchive(const T7zReadAt& readAt, std::uint64_t fileSize) {
    try {
        if (fileSize < SignatureHeaderSize) {
            return std::nullopt;
        }
        const std::vector<std::uint8_t> start = ReadRange(readAt, 0, SignatureHeaderSize);
        if (!std::equal(Signature.begin(), Signature.end(), start.begin()) || start[6] != 0) {
            return std::nullopt;
        }
        // The 24 bytes after signature and version: the CRC of the rest, then the header's offset,
        // size and CRC.
        TCursor fields(start.data() + 8, SignatureHeaderSize - 8);
        const std::uint32_t startCrc = fields.Word();
        if (lzma_crc32(start.data() + 12, 20, 0) != startCrc) {
            return std::nullopt;
        }
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        for (int i = 0; i < 8; ++i) {
            offset |= std::uint64_t{fields.Byte()} << (8 * i);
        }
        for (int i = 0; i < 8; ++i) {
            size |= std::uint64_t{fields.Byte()} << (8 * i);
        }
        const std::uint32_t headerCrc = fields.Word();
        const std::uint64_t after = fileSize - SignatureHeaderSize;
        // The offset is checked before it is subtracted, so the header is known to lie within the
        // file without a sum that could overflow.
        if (size == 0 || size > MaxHeaderBytes || offset > after || size > after - offset) {
            return std::nullopt;
        }
        const std::uint64_t headerPlace = SignatureHeaderSize + offset;
        std::vector<std::uint8_t> header = ReadRange(readAt, headerPlace, size);
        if (lzma_crc32(header.data(), header.size(), 0) != headerCrc) {
            return std::nullopt;
        }
        // A packed header is decoded, and may itself be packed once more.
        for (int depth = 0; depth < 4 && !header.empty() && header[0] == idEncodedHeader; ++depth) {
            // The mark is skipped, and what follows is a plain streams section that describes the
            // packed header.
            TCursor cursor(header.data() + 1, header.size() - 1);
            const TStreams streams = ReadStreamsInfo(cursor);
            header = DecodeHeader(readAt, fileSize, streams);
        }
        TCursor cursor(header.data(), header.size());
        // A header still packed after four rounds, or an empty one, fails here and gives nothing.
        Expect(cursor, idHeader);
        return ArchiveOf(cursor, fileSize, headerPlace);
    } catch (const EOtherShape&) {
        return std::nullopt;
    }
}
