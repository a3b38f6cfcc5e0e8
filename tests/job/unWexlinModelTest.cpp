// The job's output, byte for byte, against a small model of its rules, on many random inputs:
// split each file into lines, drop the empty ones, sort by code units (when case is ignored by
// the folded line first), keep the first line of each run of equal lines, end each with CR LF.

#include "job/unJobRunner.h"
#include "system/unTestFiles.h"
#include "textlines/unLineModel.h"
#include "textlines/unRandomText.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <random>

namespace {

struct TModelResult {
    std::string Output;
    std::int64_t Removed = 0;
};

TModelResult Model(const std::vector<std::string>& files, bool caseSensitive) {
    std::vector<std::u16string> lines;
    for (const auto& file : files) {
        for (const auto& line : model::SplitLines(file)) {
            lines.push_back(model::Decode(line));
        }
    }
    std::sort(lines.begin(), lines.end(), [caseSensitive](const auto& a, const auto& b) {
        return model::Before(a, b, caseSensitive);
    });
    TModelResult result;
    std::u16string previous;
    for (const auto& line : lines) {
        const bool same =
            caseSensitive ? line == previous : model::Fold(line) == model::Fold(previous);
        if (same) {
            ++result.Removed;
            continue;
        }
        previous = line;
        for (const char16_t unit : line) {
            // Every code unit here came from one byte: find that byte again.
            for (unsigned b = 0; b < 256; ++b) {
                if (model::DecodeByte(static_cast<std::uint8_t>(b)) == unit) {
                    result.Output.push_back(static_cast<char>(b));
                    break;
                }
            }
        }
        result.Output += "\r\n";
    }
    return result;
}

class TWexlinModel : public TFileTest, public ::testing::WithParamInterface<bool> {
protected:
    TTempFolder Temporary;
};

// Where the output goes takes turns: a new file, an existing file that the output replaces, the
// first input itself (the list merged in place), and the first input appended to; the new file
// is made unnamed or under a hidden name in turn as well. So does the memory budget: all lines
// in memory, sorted runs on the disk every few hundred bytes, and a run for almost every line
// (so many runs that they are merged in levels); and with it the runs that may be open at once:
// as many as the process's limit on open files leaves, or so few that the smallest runs are
// merged again and again. Two rounds of three put an end-of-text marker somewhere inside one of
// the files. The bytes are the model's in every case, every input cut
// short by a marker is told with its place, a list merged in place whose text is cut short is
// left as it was, and no file of the run is left.
enum class TOutputPlace { opNewFile, opExistingFile, opFirstInput, opAppendToFirstInput };

// Where the model's text of a file ends short: the first marker, when bytes follow it.
std::optional<TTextCut> ModelCut(const std::string& file) {
    const auto marker = file.find('\x1A');
    if (marker == std::string::npos || marker + 1 == file.size()) {
        return std::nullopt;
    }
    return TTextCut{marker, file.size() - marker - 1, true};
}

// The list with the run's lines appended: a marker among its last 128 bytes is cut off first,
// with what follows it.
std::string ModelAppend(const std::string& old, const std::string& lines) {
    const std::size_t tail = old.size() < 128 ? 0 : old.size() - 128;
    const auto marker = old.find('\x1A', tail);
    return old.substr(0, marker) + lines;
}

struct TBudget {
    std::uint64_t Bytes;
    std::size_t OpenRuns;
};
const std::vector<TBudget> Budgets = {
    {TWexlin::DefaultMemoryBudget(), 0}, {400, 0}, {40, 0}, {40, TRunStore::MinOpenRuns}, {40, 5}};

TEST_P(TWexlinModel, OutputMatchesModelOnRandomInputs) {
    const bool caseSensitive = GetParam();
    const bool savedUnnamed = TSystemFile::PreferUnnamedFiles;
    std::mt19937 random(caseSensitive ? 1234u : 4321u);
    std::uniform_int_distribution<int> fileCount(1, 3);
    std::uniform_int_distribution<std::size_t> anywhere(0, 1000);
    int listsLeft = 0; // lists cut short, which the rounds must meet
    std::size_t inputsCut = 0;
    for (int round = 0; round < 120; ++round) {
        std::vector<std::string> files(static_cast<std::size_t>(fileCount(random)));
        std::vector<std::string> paths;
        for (auto& file : files) {
            file = RandomFile(random);
            paths.push_back(Folder.Path("in" + std::to_string(paths.size()) + ".txt"));
        }
        if (round % 3 != 0) {
            std::string& file = files[anywhere(random) % files.size()];
            file.insert(anywhere(random) % (file.size() + 1), 1, '\x1A');
        }
        std::vector<TCutInput> cuts;
        for (std::size_t i = 0; i < files.size(); ++i) {
            WriteBytes(paths[i], files[i]);
            if (const auto cut = ModelCut(files[i])) {
                cuts.push_back({paths[i], *cut});
            }
        }
        const TModelResult expected = Model(files, caseSensitive);
        const auto place = static_cast<TOutputPlace>(round % 4);
        const bool inPlace =
            place == TOutputPlace::opFirstInput || place == TOutputPlace::opAppendToFirstInput;
        std::string output = Folder.Path("out.txt");
        if (place == TOutputPlace::opExistingFile) {
            WriteBytes(output, "old content\r\n");
        } else if (inPlace) {
            output = paths.front();
        }
        TSystemFile::PreferUnnamedFiles = round / 4 % 2 == 0;
        TJobSetup setup{paths, output};
        setup.Mode = place == TOutputPlace::opAppendToFirstInput ? omAppend : omOverwrite;
        setup.CaseSensitive = caseSensitive;
        setup.SortThreads = 1u + static_cast<unsigned>(round % 2);
        const TBudget& budget = Budgets[static_cast<std::size_t>(round / 4) % Budgets.size()];
        setup.MemoryBudget = budget.Bytes;
        setup.OpenRunLimit = budget.OpenRuns;
        setup.TemporaryFolder = Temporary.Root();
        const TJobRun run = RunJob(setup);
        ASSERT_TRUE(run.Ended);
        std::size_t lineCount = 0;
        for (const auto& file : files) {
            lineCount += model::SplitLines(file).size();
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << files.size() << " files, "
                                          << lineCount << " lines");
        const bool listCutShort = place == TOutputPlace::opFirstInput && ModelCut(files.front());
        if (listCutShort) {
            ASSERT_EQ(run.Events.back(), OutputUnread);
            EXPECT_EQ(run.Output.Trouble, otCutShort);
            EXPECT_EQ(run.Output.Cut.MarkerOffset, cuts.front().Cut.MarkerOffset);
            EXPECT_EQ(run.Output.Cut.BytesAfter, cuts.front().Cut.BytesAfter);
            ASSERT_TRUE(ReadBytes(output) == files.front()) << "the list was rewritten";
        } else if (lineCount == 0) {
            EXPECT_EQ(run.Events.back(), NoLines);
            EXPECT_EQ(std::filesystem::exists(output), place != TOutputPlace::opNewFile);
        } else {
            ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
            EXPECT_EQ(run.Progress.back(), static_cast<std::int64_t>(lineCount));
            const std::string written = place == TOutputPlace::opAppendToFirstInput
                                            ? ModelAppend(files.front(), expected.Output)
                                            : expected.Output;
            ASSERT_TRUE(ReadBytes(output) == written) << "the output differs from the model's";
        }
        listsLeft += listCutShort ? 1 : 0;
        if (!listCutShort) {
            inputsCut += cuts.size();
            ASSERT_EQ(run.Cut.size(), cuts.size());
            for (std::size_t i = 0; i < cuts.size(); ++i) {
                EXPECT_EQ(run.Cut[i].Path, cuts[i].Path);
                EXPECT_EQ(run.Cut[i].Cut.MarkerOffset, cuts[i].Cut.MarkerOffset);
                EXPECT_EQ(run.Cut[i].Cut.BytesAfter, cuts[i].Cut.BytesAfter);
                EXPECT_TRUE(run.Cut[i].Cut.AllCounted);
            }
        }
        for (const std::string& path : paths) {
            std::filesystem::remove(path);
        }
        std::filesystem::remove(Folder.Path("out.txt"));
        ASSERT_TRUE(FolderEntries(Folder.Root()).empty()) << "a file of the run was left behind";
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
    }
    TSystemFile::PreferUnnamedFiles = savedUnnamed;
    EXPECT_GT(listsLeft, 0);
    EXPECT_GT(inputsCut, 0u);
}

// Large files: dozens of read-ahead blocks each, so that the reader runs on ahead while the
// job writes out its runs, with lines beyond 64 KiB (too long for the length field of their
// records) and beyond the runs' blocks of 1 MiB in several spellings among the short ones: the
// same line twice, one letter case of another, one the beginning of another. Budgets: all in
// memory, a few runs, runs enough to be merged in levels, and a few runs under the fewest that
// may be open at once, merged two at a time.
std::string LargeRandomFile(std::mt19937& random, std::size_t size) {
    static const std::vector<std::string> longLines = {
        std::string(0xFFFF, 'x'),         std::string(0x10000, 'x'),
        std::string(70000, 'x') + "a",    std::string(70000, 'X') + "A",
        std::string(70000, 'x') + "\xE4", std::string(70000, 'x') + "\xC4"};
    std::uniform_int_distribution<std::size_t> pickLong(0, longLines.size() - 1);
    std::uniform_int_distribution<int> kind(0, 1999);
    std::string bytes;
    while (bytes.size() < size) {
        if (kind(random) == 0) {
            bytes += longLines[pickLong(random)] + "\r\n";
            continue;
        }
        std::string part = RandomFile(random);
        // The end-of-text marker would end the file there: it stays out of the middle.
        std::replace(part.begin(), part.end(), '\x1A', 'm');
        bytes += part + "\n";
    }
    return bytes;
}

TEST_P(TWexlinModel, LargeInputsMatchModel) {
    const bool caseSensitive = GetParam();
    std::mt19937 random(caseSensitive ? 2612u : 1412u);
    const TBudget budgets[] = {{TWexlin::DefaultMemoryBudget(), 0},
                               {256 << 10, 0},
                               {32 << 10, 0},
                               {256 << 10, TRunStore::MinOpenRuns}};
    for (const auto& [budget, openRuns] : budgets) {
        SCOPED_TRACE(::testing::Message() << "budget " << budget << ", open runs " << openRuns);
        // Lines longer than a run's block, in two spellings and twice over, between short ones.
        const std::string huge(1500000, 'x');
        const std::vector<std::string> files = {
            LargeRandomFile(random, 2 << 20), LargeRandomFile(random, 1 << 20),
            "b\n" + huge + "a\nB\n" + huge + "\r\n" + huge + "a\n", "A\r\n" + huge + "A\nb\n"};
        std::vector<std::string> paths;
        for (const auto& file : files) {
            paths.push_back(Folder.Path("in" + std::to_string(paths.size()) + ".txt"));
            WriteBytes(paths.back(), file);
        }
        const TModelResult expected = Model(files, caseSensitive);
        TJobSetup setup{paths, Folder.Path("out.txt")};
        setup.CaseSensitive = caseSensitive;
        setup.SortThreads = 2;
        setup.MemoryBudget = budget;
        setup.OpenRunLimit = openRuns;
        setup.TemporaryFolder = Temporary.Root();
        const TJobRun run = RunJob(setup);
        ASSERT_TRUE(run.Ended);
        ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
        ASSERT_TRUE(ReadBytes(setup.Output) == expected.Output)
            << "the output differs from the model's " << expected.Output.size() << " bytes";
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TWexlinModel, ::testing::Bool(), [](const auto& testInfo) {
    return std::string(testInfo.param ? "CaseSensitive" : "IgnoreCase");
});

} // namespace
