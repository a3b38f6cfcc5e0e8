#include "../system/unInOutError.h"
#include "un7zSolidDecoder.h"
#include "unArchiveReader.h"
#include "unGunzipStream.h"
#include "unXzStream.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>

// Every kind is read with libarchive, which takes the compressed bytes through the callbacks
// below, so that they come through the system's files like every other read of a user's file.
// Gzip and xz are decompressed before: gzip with zlib, as libarchive does not check a gzip
// stream's checksum and would give the text of a damaged stream as good; xz with liblzma on
// several threads, as libarchive decodes it on one. libarchive then reads the text as the
// archive it holds (tar, zip) or as the one text it is, with no decompression of its own: what
// the text holds compressed is not opened further.

namespace {

class TLibarchiveDecoder final : public TArchiveDecoder {
public:
    // owned: the decompressed stream that bytes is, when it is one.
    TLibarchiveDecoder(TByteStream& bytes, std::unique_ptr<TByteStream> owned)
        : FOwned(std::move(owned)), FBytes(bytes), FArchive(archive_read_new()) {
        if (FArchive == nullptr) {
            throw EArchiveError("out of memory", true);
        }
        if (!FOwned) {
            archive_read_support_filter_bzip2(FArchive);
            archive_read_support_filter_zstd(FArchive);
            archive_read_support_filter_lz4(FArchive);
        }
        archive_read_support_format_tar(FArchive);
        archive_read_support_format_zip(FArchive);
        archive_read_support_format_7zip(FArchive);
        archive_read_support_format_raw(FArchive);
        archive_read_support_format_empty(FArchive); // a compressed empty list
        archive_read_set_read_callback(FArchive, &TLibarchiveDecoder::ReadCallback);
        if (FBytes.Seekable()) {
            archive_read_set_seek_callback(FArchive, &TLibarchiveDecoder::SeekCallback);
        }
        archive_read_set_callback_data(FArchive, this);
        if (archive_read_open1(FArchive) != ARCHIVE_OK) {
            const std::string reason = Reason();
            archive_read_free(FArchive);
            throw EArchiveError(reason, true);
        }
    }

    ~TLibarchiveDecoder() override { archive_read_free(FArchive); }
    TLibarchiveDecoder(const TLibarchiveDecoder&) = delete;
    TLibarchiveDecoder& operator=(const TLibarchiveDecoder&) = delete;

    bool NextMember(TArchiveMember& member) override {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(FArchive, &entry);
        CheckReadFailure();
        if (result == ARCHIVE_EOF) {
            return false;
        }
        // A warning (a name the locale cannot show) leaves the member readable.
        if (result < ARCHIVE_WARN) {
            throw EArchiveError(Reason(), result == ARCHIVE_FATAL);
        }
        member.Bare = archive_format(FArchive) == ARCHIVE_FORMAT_RAW;
        member.Regular = archive_entry_filetype(entry) == AE_IFREG;
        const char* const name = archive_entry_pathname(entry);
        member.Name = name != nullptr ? name : "";
        return true;
    }

    // A warning on the data (a checksum that does not match) counts as a failure: its bytes
    // are not known to be good.
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        const la_ssize_t got = archive_read_data(FArchive, buffer, size);
        CheckReadFailure();
        if (got < 0) {
            throw EArchiveError(Reason(), got == ARCHIVE_FATAL);
        }
        return static_cast<std::size_t>(got);
    }

private:
    // A failed read of the bytes ends the archive, also where libarchive took it for their end
    // (while it looked at the first bytes for their kind, an empty stream is no failure to it).
    void CheckReadFailure() const {
        if (!FReadFailure.empty()) {
            throw EArchiveError(FReadFailure, true);
        }
    }

    std::string Reason() const {
        if (!FReadFailure.empty()) {
            return FReadFailure;
        }
        const char* const text = archive_error_string(FArchive);
        return text != nullptr ? text : "damaged or truncated";
    }

    static la_ssize_t ReadCallback(archive* handle, void* data, const void** buffer) {
        auto* const self = static_cast<TLibarchiveDecoder*>(data);
        try {
            const auto bytes = self->FBytes.Next();
            *buffer = bytes.data();
            return static_cast<la_ssize_t>(bytes.size());
        } catch (const EArchiveError& error) {
            self->FReadFailure = error.what();
        } catch (const EInOutError& error) {
            self->FReadFailure = FailureReason(error.Code, error.SystemError);
        } catch (...) {
            self->FReadFailure = "unexpected failure";
        }
        archive_set_error(handle, EIO, "%s", self->FReadFailure.c_str());
        return -1;
    }

    static la_int64_t SeekCallback(archive* handle, void* data, la_int64_t offset, int whence) {
        auto* const self = static_cast<TLibarchiveDecoder*>(data);
        try {
            return static_cast<la_int64_t>(self->FBytes.Seek(offset, whence));
        } catch (const EInOutError& error) {
            self->FReadFailure = FailureReason(error.Code, error.SystemError);
        } catch (...) {
            self->FReadFailure = "unexpected failure";
        }
        archive_set_error(handle, EIO, "%s", self->FReadFailure.c_str());
        return ARCHIVE_FATAL;
    }

    std::unique_ptr<TByteStream> FOwned;
    TByteStream& FBytes;
    archive* FArchive;
    std::string FReadFailure;
};

} // namespace

// Zip and 7z keep their directory at the end: with seeking, libarchive reads it first, which
// also tells encrypted members and the sizes before any byte.
bool DecoderSeeks(TPackedKind kind) noexcept {
    return kind == TPackedKind::pkZip || kind == TPackedKind::pk7z;
}

std::unique_ptr<TArchiveDecoder> MakeArchiveDecoder(TPackedKind kind, TByteStream& bytes) {
    std::unique_ptr<TByteStream> text;
    if (kind == TPackedKind::pkGzip) {
        text = std::make_unique<TGunzipStream>(bytes);
    } else if (kind == TPackedKind::pkXz) {
        text = std::make_unique<TXzStream>(bytes);
    }
    if (text) {
        TByteStream& stream = *text;
        return std::make_unique<TLibarchiveDecoder>(stream, std::move(text));
    }
    return std::make_unique<TLibarchiveDecoder>(bytes, nullptr);
}

// Only a file can be read from any place; a pipe's copy is one. The directory's reads failing
// is left to libarchive, which meets the same failure and names it.
std::unique_ptr<TArchiveDecoder> MakeSideBySideDecoder(TPackedKind kind, const TPackedBytes& bytes,
                                                       const std::atomic<bool>& quit,
                                                       unsigned threads, std::size_t aheadBytes) {
    if (kind != TPackedKind::pk7z) {
        return nullptr;
    }
    T7zReadAt readAt;
    std::uint64_t size = 0;
    if (const TSystemFile* const file = bytes.SeekableFile()) {
        readAt = [file](std::uint64_t place, std::uint8_t* buffer, std::size_t want) {
            return file->ReadFrom(place, buffer, want);
        };
        size = file->Size();
    } else if (const std::vector<std::uint8_t>* const content = bytes.Content()) {
        readAt = [content](std::uint64_t place, std::uint8_t* buffer, std::size_t want) {
            const std::size_t from =
                static_cast<std::size_t>(std::min<std::uint64_t>(place, content->size()));
            const std::size_t part = std::min(want, content->size() - from);
            std::copy_n(content->data() + from, part, buffer);
            return part;
        };
        size = content->size();
    } else {
        return nullptr;
    }
    try {
        return MakeSolid7zDecoder(readAt, size, quit, threads, aheadBytes);
    } catch (const EInOutError&) {
        return nullptr;
    }
}
