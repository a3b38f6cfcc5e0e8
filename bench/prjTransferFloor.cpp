// The least time any run can take under Wexlin's rule that every system read and write of a
// text file moves at most 128 bytes: reads each INPUT (the inputs of a run and its exclude
// lists) in transfers of 128 bytes, then writes the bytes of RESULT (a run's output, read in
// large blocks) to OUTPUT in transfers of 128 bytes, as one sequence, into a new file that
// replaces OUTPUT as a run's output replaces it.
// bench/run.sh times it beside each run, so the figures show how much of a run is transfers.
// The transfers go through the system's files that Wexlin itself uses, so the floor makes the
// very system calls that a run makes, and follows them when they change.
//
// An input of two slices or more is read as a run reads it: by THREADS readers at once (by
// default one for each processor the process may use), each reading its own slices from their
// place; -j 1 gives the floor of one reader.
//
//   wexlin-transfer-floor [-j THREADS] INPUT... RESULT OUTPUT

#include "system/unInOutError.h"
#include "system/unProcessors.h"
#include "system/unSystemFile.h"
#include "textlines/unSliceReader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t TransferSize = 128;

// Each thread takes the next slice and reads it through, until none is left.
void ReadSlices(const TSystemFile& input, std::uint64_t size, std::atomic<std::uint64_t>& next) {
    const TSoleFileTable table(input);
    const std::uint64_t sliceBytes = TSliceReading().SliceBytes;
    std::array<std::uint8_t, TransferSize> buffer{};
    for (std::uint64_t at = next.fetch_add(sliceBytes); at < size;
         at = next.fetch_add(sliceBytes)) {
        const std::uint64_t end = std::min(at + sliceBytes, size);
        while (at < end && input.ReadFrom(at, buffer.data(), buffer.size()) > 0) {
            at += buffer.size();
        }
    }
}

void ReadInTransfers(const std::string& path, unsigned threads) {
    TSystemFile input = TSystemFile::OpenRead(path);
    const std::uint64_t size = input.Size();
    if (threads < 2 || size / 2 < TSliceReading().SliceBytes) {
        std::array<std::uint8_t, TransferSize> buffer{};
        while (input.Read(buffer.data(), buffer.size()) > 0) {
        }
        input.Close();
        return;
    }
    std::atomic<std::uint64_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    std::vector<std::thread> readers;
    for (unsigned i = 0; i < threads; ++i) {
        readers.emplace_back([&] {
            try {
                ReadSlices(input, size, next);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                failure = std::current_exception();
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    input.Close();
}

// Into a new file that takes OUTPUT's place at the end, as a run writes its output: a file
// emptied and written again would have all of it handed to the disk when it is closed, which a
// run never waits for. Not flushed to the disk: that is no transfer.
void WriteInTransfers(const std::string& resultPath, const std::string& outputPath) {
    TSystemFile result = TSystemFile::OpenRead(resultPath);
    TReplacement replacement;
    TSystemFile output = replacement.Open(outputPath, nullptr);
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
    replacement.Commit(output);
    output.Close();
    result.Close();
}

} // namespace

int main(int argc, char** argv) {
    unsigned threads = UsableProcessors();
    int first = 1;
    if (argc > 2 && std::string_view(argv[1]) == "-j") {
        threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        first = 3;
    }
    if (argc - first < 3) {
        std::fputs("usage: wexlin-transfer-floor [-j THREADS] INPUT... RESULT OUTPUT\n", stderr);
        return 2;
    }
    try {
        for (int i = first; i < argc - 2; ++i) {
            ReadInTransfers(argv[i], threads);
        }
        WriteInTransfers(argv[argc - 2], argv[argc - 1]);
    } catch (const EInOutError& error) {
        std::fprintf(stderr, "wexlin-transfer-floor: file error %d\n",
                     static_cast<int>(error.Code));
        return 1;
    }
    return 0;
}
