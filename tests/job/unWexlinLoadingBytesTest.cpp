// The loading phase's bytes as a front end's bar sees them while large inputs are read by
// several readers and their lines taken batch by batch: the count only grows, never goes past
// what there is to load, ends at exactly the inputs' sizes, moves while a large file loads, and
// counts a byte of the text once: never one twice, and none behind an end-of-text marker. With
// markers, runs on disk, exclude lists and the single reader beside it.

#include "job/unJobRunner.h"
#include "system/unTestFiles.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TBytesSample {
    std::int64_t Loaded = 0;
    std::int64_t ToLoad = 0;
    bool operator==(const TBytesSample&) const = default;
};

void PrintTo(const TBytesSample& sample, std::ostream* out) {
    *out << sample.Loaded << " of " << sample.ToLoad;
}

// Reads the job's byte counters from a thread of its own, as a front end's timer does, only as
// often as it can: from the loading notification to the next notification after loading (the
// job waits in each handler, and is there until the final one returns). Keeps each change.
class TBytesWatch {
public:
    TBytesWatch() = default;
    TBytesWatch(const TBytesWatch&) = delete;
    TBytesWatch& operator=(const TBytesWatch&) = delete;
    ~TBytesWatch() { Stop(); }

    void See(TWexlin& job, const std::string& event) {
        if (event == Loading) {
            FThread = std::thread([this, &job] { Poll(job); });
        } else if (event.rfind("max:", 0) != 0 || job.Phase.load() != rpLoading) {
            Stop();
        }
    }

    // The samples, once the watch has stopped.
    const std::vector<TBytesSample>& Samples() const noexcept { return FSamples; }

private:
    // The last sample is taken once asked to stop, in a handler after loading: the counts there
    // are the ones loading ended with.
    void Poll(TWexlin& job) {
        for (bool last = false; !last;) {
            last = FStop.load();
            // Loaded first: what there is to load is set before it and never shrinks.
            const TBytesSample sample{job.LoadedBytes.load(), job.BytesToLoad.load()};
            if (FSamples.empty() || !(FSamples.back() == sample)) {
                FSamples.push_back(sample);
            }
        }
    }

    void Stop() {
        FStop = true;
        if (FThread.joinable()) {
            FThread.join();
        }
    }

    std::atomic<bool> FStop{false};
    std::thread FThread;
    std::vector<TBytesSample> FSamples;
};

// One input file: lines that end with LF (none empty), and after them, when TailBytes is not 0,
// an end-of-text marker and more lines, which are no part of the run. Long ones (Large) are
// expected to show on the bar while they load.
struct TInputShape {
    std::size_t TextBytes;
    std::size_t TailBytes = 0;
    bool Exclude = false;
    bool Large = true;
};

struct TBytesCase {
    const char* Name;
    std::vector<TInputShape> Inputs;
    unsigned Readers;
    std::size_t SliceBytes;
    std::uint64_t Budget;
};

void PrintTo(const TBytesCase& row, std::ostream* out) {
    *out << row.Name;
}

// Words of 3 to 18 letters, one a line, until at least `bytes`; the same words for the same seed.
std::string Lines(std::size_t bytes, std::uint64_t seed) {
    std::string text;
    text.reserve(bytes + 20);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15 + 1;
    while (text.size() < bytes) {
        state = state * 6364136223846793005 + 1442695040888963407;
        const std::size_t length = 3 + (state >> 60) + ((state >> 40) & 1);
        for (std::size_t i = 0; i < length; ++i) {
            text.push_back(static_cast<char>('a' + ((state >> (4 * i % 56)) % 26)));
        }
        text.push_back('\n');
    }
    return text;
}

class TLoadingBytes : public TFileTest, public ::testing::WithParamInterface<TBytesCase> {};

// Each file's place on the bar: the bytes of the files before it, its text, its size.
struct TFileSpan {
    std::int64_t Before;
    std::int64_t Text;
    std::int64_t Size;
    bool Large;
};

TEST_P(TLoadingBytes, BarGrowsToTheInputSizeCountingEachByteOnce) {
    const TBytesCase& row = GetParam();
    TJobSetup setup{{}, Folder.Path("out.txt")};
    // Exclude lists load first: their spans come first on the bar.
    std::vector<TFileSpan> excludes;
    std::vector<TFileSpan> inputs;
    for (std::size_t i = 0; i < row.Inputs.size(); ++i) {
        const TInputShape& shape = row.Inputs[i];
        std::string bytes = Lines(shape.TextBytes, i);
        const auto text = static_cast<std::int64_t>(bytes.size());
        if (shape.TailBytes > 0) {
            bytes += '\x1A' + Lines(shape.TailBytes, i + 100);
        }
        const std::string path = Folder.Path("in" + std::to_string(i) + ".txt");
        WriteBytes(path, bytes);
        (shape.Exclude ? setup.Excludes : setup.Inputs).push_back(path);
        (shape.Exclude ? excludes : inputs)
            .push_back({0, text, static_cast<std::int64_t>(bytes.size()), shape.Large});
    }
    std::vector<TFileSpan> spans = excludes;
    spans.insert(spans.end(), inputs.begin(), inputs.end());
    std::int64_t total = 0;
    for (TFileSpan& span : spans) {
        span.Before = total;
        total += span.Size;
    }
    setup.ReadThreads = row.Readers;
    setup.ReadSliceBytes = row.SliceBytes;
    setup.MemoryBudget = row.Budget;
    setup.SortThreads = 2;
    TBytesWatch watch;
    setup.Watch = [&watch](TWexlin& job, const std::string& event) { watch.See(job, event); };

    const TJobRun run = RunJob(setup);
    ASSERT_TRUE(run.Ended);
    ASSERT_FALSE(run.Events.empty());
    ASSERT_EQ(run.Events.back().rfind("finished:", 0), 0u) << run.Events.back();
    EXPECT_EQ(run.LoadedBytes, total);
    EXPECT_EQ(run.BytesToLoad, total);

    const std::vector<TBytesSample>& samples = watch.Samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.back(), (TBytesSample{total, total})) << "loading ended at the full count";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TBytesSample& sample = samples[i];
        EXPECT_TRUE(sample.ToLoad == 0 || sample.ToLoad == total) << sample.ToLoad;
        EXPECT_LE(sample.Loaded, sample.ToLoad);
        if (i > 0) {
            EXPECT_GE(sample.Loaded, samples[i - 1].Loaded) << "the bar went back at " << i;
        }
        // Between the end of a file's text and its end the count jumps: the bytes behind a
        // marker are counted when the file is done with, never as lines (and a byte counted
        // twice would carry the count into that gap before then).
        for (const TFileSpan& span : spans) {
            EXPECT_FALSE(sample.Loaded > span.Before + span.Text &&
                         sample.Loaded < span.Before + span.Size)
                << "count " << sample.Loaded << " beyond the text of the file at " << span.Before;
        }
    }
    for (const TFileSpan& span : spans) {
        if (!span.Large) {
            continue;
        }
        const bool moved = std::any_of(samples.begin(), samples.end(), [&](const auto& sample) {
            return sample.Loaded > span.Before && sample.Loaded < span.Before + span.Text;
        });
        EXPECT_TRUE(moved) << "no count while the file at " << span.Before << " loaded";
    }
}

constexpr std::size_t MiB = std::size_t{1} << 20;
const std::uint64_t InMemory = TWexlin::DefaultMemoryBudget();

INSTANTIATE_TEST_SUITE_P(
    Cases, TLoadingBytes,
    ::testing::Values(
        TBytesCase{"OneFileFourReaders", {{16 * MiB}}, 4, 64 << 10, InMemory},
        TBytesCase{"MarkerInAMiddleSlice", {{6 * MiB + 7, 6 * MiB}}, 4, 64 << 10, InMemory},
        TBytesCase{"RunsOnDisk", {{16 * MiB}}, 4, 16 << 10, MiB},
        // Exclude lists first, then inputs large and small, with markers, beyond the budget.
        TBytesCase{"SeveralFilesMarkersRunsOnDisk",
                   {{2 * MiB, 0, true},
                    {6 * MiB},
                    {10000, 0, false, false},
                    {4 * MiB, 3 * MiB},
                    {5000, 3000, false, false},
                    {3 * MiB, 0, true}},
                   3,
                   32 << 10,
                   2 * MiB},
        // One reader reads front to back and counts line by line: the same bar.
        TBytesCase{"OneReader", {{8 * MiB, 2 * MiB}, {8 * MiB}}, 1, 64 << 10, InMemory}),
    [](const ::testing::TestParamInfo<TBytesCase>& param) {
        return std::string(param.param.Name);
    });

} // namespace
