// The least time any run can take under Wexlin's rule that every system read and write of a
// text file moves at most 128 bytes: reads INPUT in transfers of 128 bytes, then writes the
// bytes of RESULT (a run's output, read in large blocks) to OUTPUT in transfers of 128 bytes.
// bench/run.sh times it beside each run, so the figures show how much of a run is transfers.
//
//   wexlin-transfer-floor INPUT RESULT OUTPUT

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t TransferSize = 128;

class TFile {
public:
    TFile(const std::string& path, int flags) : FHandle(::open(path.c_str(), flags, 0644)) {
        if (FHandle < 0) {
            throw std::runtime_error("cannot open " + path);
        }
    }
    ~TFile() { ::close(FHandle); }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    std::size_t Read(char* bytes, std::size_t size) {
        const ::ssize_t got = ::read(FHandle, bytes, size);
        if (got < 0) {
            throw std::runtime_error("cannot read");
        }
        return static_cast<std::size_t>(got);
    }
    void Write(const char* bytes, std::size_t size) {
        if (::write(FHandle, bytes, size) != static_cast<::ssize_t>(size)) {
            throw std::runtime_error("cannot write");
        }
    }

private:
    int FHandle;
};

void ReadInTransfers(const std::string& path) {
    TFile input(path, O_RDONLY);
    std::array<char, TransferSize> buffer{};
    while (input.Read(buffer.data(), buffer.size()) > 0) {
    }
}

void WriteInTransfers(const std::string& resultPath, const std::string& outputPath) {
    TFile result(resultPath, O_RDONLY);
    TFile output(outputPath, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const std::size_t got = result.Read(block.data(), block.size());
        if (got == 0) {
            return;
        }
        for (std::size_t at = 0; at < got; at += TransferSize) {
            output.Write(block.data() + at, std::min(TransferSize, got - at));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: wexlin-transfer-floor INPUT RESULT OUTPUT\n", stderr);
        return 2;
    }
    try {
        ReadInTransfers(argv[1]);
        WriteInTransfers(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wexlin-transfer-floor: %s\n", error.what());
        return 1;
    }
    return 0;
}
