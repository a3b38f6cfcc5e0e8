#include "unArchiveReader.h"
#include "unGunzipStream.h"

#include <algorithm>
#include <cstring>
#include <string>

// The Windows build reads gzip through zlib, the one decoding library it is built with; every
// other kind is named as one it cannot read, and the input is passed over.

namespace {

class TGzipDecoder final : public TArchiveDecoder {
public:
    explicit TGzipDecoder(TByteStream& bytes) : FText(bytes) {}

    bool NextMember(TArchiveMember& member) override {
        if (FGiven) {
            return false;
        }
        FGiven = true;
        member = {{}, true, true};
        return true;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        if (FBlock.empty()) {
            FBlock = FText.Next();
        }
        const std::size_t part = std::min(size, FBlock.size());
        std::memcpy(buffer, FBlock.data(), part);
        FBlock = FBlock.subspan(part);
        return part;
    }

private:
    TGunzipStream FText;
    std::span<const std::uint8_t> FBlock;
    bool FGiven = false;
};

} // namespace

bool DecoderSeeks(TPackedKind /*kind*/) noexcept {
    return false;
}

std::unique_ptr<TArchiveDecoder> MakeArchiveDecoder(TPackedKind kind, TByteStream& bytes) {
    if (kind != TPackedKind::pkGzip) {
        throw EArchiveError(std::string("this build of Wexlin cannot read ") +
                                PackedKindName(kind) + " files",
                            true);
    }
    return std::make_unique<TGzipDecoder>(bytes);
}

// No kind is decoded side by side here.
std::unique_ptr<TArchiveDecoder> MakeSideBySideDecoder(TPackedKind /*kind*/,
                                                       const TPackedBytes& /*bytes*/,
                                                       const std::atomic<bool>& /*quit*/,
                                                       unsigned /*threads*/,
                                                       std::size_t /*aheadBytes*/) {
    return nullptr;
}
