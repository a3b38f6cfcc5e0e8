// The least time any run can take under Wexlin's rule that every system read and write of a
// text file moves at most 128 bytes: reads each INPUT (the inputs of a run and its exclude
// lists) in transfers of 128 bytes, then writes the bytes of RESULT (a run's output, read in
// large blocks) to OUTPUT in transfers of 128 bytes.
// bench/run.sh times it beside each run, so the figures show how much of a run is transfers.
// The transfers go through the system's files that Wexlin itself uses, so the floor makes the
// very system calls that a run makes, and follows them when they change.
//
//   wexlin-transfer-floor INPUT... RESULT OUTPUT

#include "system/unInOutError.h"
#include "system/unSystemFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t TransferSize = 128;

void ReadInTransfers(const std::string& path) {
    TSystemFile input = TSystemFile::OpenRead(path);
    std::array<std::uint8_t, TransferSize> buffer{};
    while (input.Read(buffer.data(), buffer.size()) > 0) {
    }
    input.Close();
}

void WriteInTransfers(const std::string& resultPath, const std::string& outputPath) {
    TSystemFile result = TSystemFile::OpenRead(resultPath);
    TSystemFile output = TSystemFile::OpenWrite(outputPath, true);
    output.Truncate();
    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    for (;;) {
        const std::size_t got = result.Read(block.data(), block.size());
        if (got == 0) {
            break;
        }
        for (std::size_t at = 0; at < got; at += TransferSize) {
            output.Write(block.data() + at, std::min(TransferSize, got - at));
        }
    }
    output.Close();
    result.Close();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: wexlin-transfer-floor INPUT... RESULT OUTPUT\n", stderr);
        return 2;
    }
    try {
        for (int i = 1; i < argc - 2; ++i) {
            ReadInTransfers(argv[i]);
        }
        WriteInTransfers(argv[argc - 2], argv[argc - 1]);
    } catch (const EInOutError& error) {
        std::fprintf(stderr, "wexlin-transfer-floor: file error %d\n",
                     static_cast<int>(error.Code));
        return 1;
    }
    return 0;
}
