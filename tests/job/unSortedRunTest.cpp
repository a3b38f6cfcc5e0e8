// The pieces of a run beyond its memory: the order of lines read back from runs, which must be
// the line table's own; runs written and read back, shared beginnings and all; the merge of
// several sources; and the temporary files' failures.

#include "job/unLineMerge.h"
#include "job/unLineOrder.h"
#include "job/unLineSort.h"
#include "job/unRunStore.h"
#include "system/unTestFiles.h"
#include "textlines/unCodePage.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Lines rich in what the order must get right: letters of both cases, the signs between the
// two alphabets, bytes the code page reorders, shared beginnings and lines that are beginnings
// of others.
std::vector<std::string> RandomLines(std::size_t count, unsigned seed) {
    static const std::string alphabet = std::string("aAbBzZ[`_09 \x80\x9F\xC4\xE4\xFF") + '\0';
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> shape(0, 3);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = shape(random) == 0 && !lines.empty() ? lines[i / 2] : std::string();
        for (std::size_t n = length(random) / (line.empty() ? 1 : 4); n > 0; --n) {
            line.push_back(alphabet[pick(random)]);
        }
        lines.push_back(line);
    }
    return lines;
}

class TLineOrderTest : public ::testing::TestWithParam<bool> {};

// The order of lines read back from runs and the order of the table's records are one order.
TEST_P(TLineOrderTest, AgreesWithTheTable) {
    const bool caseSensitive = GetParam();
    const std::vector<std::string> lines = RandomLines(400, 7);
    TLineTable table;
    for (const auto& line : lines) {
        table.Add(line);
    }
    table.Seal();
    const auto records = table.Records();
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        for (const std::size_t j : {i + 1, records.size() - 1 - i % 7}) {
            const std::string_view a = records[i].View();
            const std::string_view b = records[j].View();
            SCOPED_TRACE(::testing::Message() << "lines " << i << " and " << j);
            EXPECT_EQ(Sign(CompareLineBytes(a, b, caseSensitive)),
                      Sign(CompareLineRecords(records[i], records[j], caseSensitive)));
            // Same under the run's rule: equal in the order (case-sensitive), or equal once
            // folded (ignoring case).
            const auto folded = [](std::string_view line) {
                std::string result;
                for (const char c : line) {
                    result.push_back(
                        static_cast<char>(FoldAsciiCase(static_cast<std::uint8_t>(c))));
                }
                return result;
            };
            const bool same = caseSensitive ? a == b : folded(a) == folded(b);
            EXPECT_EQ(SameLineBytes(a, b, caseSensitive), same);
            // The table's records tell the same from their bytes alone, also where a short
            // line holds zero bytes like the room past its end.
            TRecordFilter filter(caseSensitive);
            EXPECT_EQ(filter.Keep(records[i]), !a.empty());
            EXPECT_EQ(filter.Keep(records[j]), !same);
            if (records[i].IsInline() && records[j].IsInline()) {
                EXPECT_EQ(records[i].InlineSharedBeginning(records[j]), SharedBeginning(a, b));
            }
        }
    }
}

// Lines of one length that differ in one byte only, wherever it stands: at the start, inside a
// word compared at once, in the bytes past the last whole word, at the end; and the same lines
// in another letter case, which are the same line ignoring case.
TEST_P(TLineOrderTest, SameLineBytesLooksAtEveryByte) {
    const bool caseSensitive = GetParam();
    for (std::size_t size = 1; size <= 40; ++size) {
        std::string line;
        for (std::size_t i = 0; i < size; ++i) {
            line.push_back("ab[`zZ@\xE4"[i % 8]);
        }
        for (std::size_t at = 0; at < size; ++at) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, byte " << at);
            std::string other = line;
            other[at] = '\0';
            EXPECT_FALSE(SameLineBytes(line, other, caseSensitive));
            EXPECT_FALSE(SameLineBytes(other, line, caseSensitive));
            std::string respelled = line;
            respelled[at] = static_cast<char>(FoldAsciiCase(static_cast<std::uint8_t>(line[at])));
            const bool sameLetter = respelled[at] == line[at];
            EXPECT_EQ(SameLineBytes(line, respelled, caseSensitive), !caseSensitive || sameLetter);
            EXPECT_TRUE(SameLineBytes(line, std::string(line), caseSensitive));
        }
        EXPECT_FALSE(SameLineBytes(line, line + "a", caseSensitive));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TLineOrderTest, ::testing::Bool());

std::vector<std::string> SortedUnique(std::vector<std::string> lines, bool caseSensitive) {
    std::sort(lines.begin(), lines.end(), [caseSensitive](const auto& a, const auto& b) {
        return CompareLineBytes(a, b, caseSensitive) < 0;
    });
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// Runs are files of the job's own: unnamed, or under a hidden name given up at once.
class TRunFileTest : public TFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { FSaved = TSystemFile::PreferUnnamedFiles.exchange(GetParam()); }
    void TearDown() override { TSystemFile::PreferUnnamedFiles = FSaved; }

private:
    bool FSaved = true;
};

// Lines come back as they went in, through blocks far smaller than the lines (which the reader
// then takes past its block) and far larger than the run, and lines longer than the writer's
// block. Each line read stays valid while the next one is read: a merge compares the two.
TEST_P(TRunFileTest, LinesComeBackWhole) {
    std::vector<std::string> lines = SortedUnique(RandomLines(3000, 11), true);
    lines.push_back(std::string(TRunWriter::BlockSize + 300, '\xFF'));
    lines.push_back(std::string(TRunWriter::BlockSize + 300, '\xFF') + "x");
    lines.push_back(std::string(3 * TRunWriter::BlockSize, '\xFF') + "y");
    // A marked run gives each line back with its marks, which take the lowest bits of a length.
    const auto marksOf = [](std::size_t i, bool marked) {
        return marked ? static_cast<std::uint8_t>(i % 3 + 1) : std::uint8_t{lmInput};
    };
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20, std::size_t{64} << 20}) {
        const bool marked = block != std::size_t{100};
        SCOPED_TRACE(::testing::Message() << block << (marked ? ", marked" : ""));
        TRunWriter writer(Folder.Root(), 0, marked);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            writer.Add(lines[i], marksOf(i, marked));
        }
        TSortedRun run = writer.Finish();
        EXPECT_EQ(run.Lines, lines.size());
        if (FilesVanishAtOnce) {
            EXPECT_TRUE(FolderEntries(Folder.Root()).empty()) << "a run has no name";
        }
        TRunReader reader(run, block);
        std::string_view before;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_TRUE(reader.Next());
            ASSERT_TRUE(reader.Line() == lines[i]) << "line " << i;
            ASSERT_EQ(reader.Marks(), marksOf(i, marked)) << "line " << i;
            if (i > 0) {
                ASSERT_TRUE(before == lines[i - 1]) << "the line before " << i;
            }
            before = reader.Line();
        }
        EXPECT_FALSE(reader.Next());
        EXPECT_FALSE(reader.Next()) << "the end stays";
    }
    EXPECT_TRUE(FolderEntries(Folder.Root()).empty()) << "a closed run is gone";
}

// Sorted lines share their beginnings, and the run keeps each one only once.
TEST_P(TRunFileTest, SharedBeginningsAreKeptOnce) {
    TRunWriter writer(Folder.Root(), 0);
    std::uint64_t plain = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::string line = "https://example.org/a/long/shared/path/" + std::to_string(i);
        plain += line.size() + 2;
        writer.Add(line);
    }
    EXPECT_LT(writer.Finish().Bytes * 3, plain);
}

TEST_P(TRunFileTest, FailuresOfTheFolderAreTemporaryFileFailures) {
    EXPECT_THROW(TRunWriter(Folder.Path("missing"), 0), ETemporaryFile);
#if !defined(_WIN32)
    // A full disk, made by a limit on the size of files (a POSIX matter).
    const TFileSizeLimit limit(1000);
    TRunWriter writer(Folder.Root(), 0);
    EXPECT_THROW(
        {
            for (int i = 0; i < 200000; ++i) {
                writer.Add(std::to_string(i));
            }
            static_cast<void>(writer.Finish());
        },
        ETemporaryFile);
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, TRunFileTest, ::testing::Bool(), [](const auto& testInfo) {
    return std::string(testInfo.param ? "Unnamed" : "HiddenName");
});

class TVectorSource final : public TLineSource {
public:
    explicit TVectorSource(std::vector<std::string> lines) : FLines(std::move(lines)) {}
    bool Next() override { return ++FNext <= FLines.size(); }
    std::string_view Line() const noexcept override { return FLines[FNext - 1]; }

private:
    std::vector<std::string> FLines;
    std::size_t FNext = 0;
};

class TLineMergeTest : public ::testing::TestWithParam<bool> {};

// Merges sources of the given lines (each source in order): the merge is all their lines in
// order, equal lines in the order of their sources.
void ExpectMergedInOrder(const std::vector<std::vector<std::string>>& sourceLines,
                         bool caseSensitive) {
    std::vector<std::unique_ptr<TVectorSource>> owned;
    std::vector<TLineSource*> sources;
    std::vector<std::string> all;
    for (const auto& lines : sourceLines) {
        all.insert(all.end(), lines.begin(), lines.end());
        owned.push_back(std::make_unique<TVectorSource>(lines));
        sources.push_back(owned.back().get());
    }
    TLineMerger merger(sources, caseSensitive);
    std::vector<std::string> merged;
    while (merger.Next()) {
        merged.emplace_back(merger.Line());
    }
    std::stable_sort(all.begin(), all.end(), [caseSensitive](const auto& a, const auto& b) {
        return CompareLineBytes(a, b, caseSensitive) < 0;
    });
    EXPECT_EQ(merged, all);
}

// Any number of sources, some empty, some sharing lines: the merge is all their lines in order.
TEST_P(TLineMergeTest, GivesAllLinesInOrder) {
    const bool caseSensitive = GetParam();
    for (const std::size_t count : {0u, 1u, 2u, 3u, 8u, 33u}) {
        SCOPED_TRACE(count);
        std::vector<std::vector<std::string>> sourceLines;
        for (std::size_t i = 0; i < count; ++i) {
            sourceLines.push_back(
                i % 4 == 3
                    ? std::vector<std::string>{}
                    : SortedUnique(RandomLines(60, static_cast<unsigned>(i % 5)), caseSensitive));
        }
        ExpectMergedInOrder(sourceLines, caseSensitive);
    }
}

// A source that is done loses every match, also to lines whose first eight bytes all take the
// largest key (0x99, the trade mark sign, has the highest code unit of the code page): the
// prefixes of such lines equal the mark of a finished source, so the merge must still tell
// them apart, whichever source ends first.
TEST_P(TLineMergeTest, LinesOfTheLargestPrefixOutlastFinishedSources) {
    const std::string top(8, '\x99');
    ExpectMergedInOrder({{top}, {top + "a", top + "b"}, {}, {"a", top}, {top + top}, {"b"}},
                        GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, TLineMergeTest, ::testing::Bool());

// More runs than one merge takes, under limits on the runs open at once from the least a store
// works with to more than it ever needs: they are merged level by level, and the smallest first
// where the limit is reached; no more runs than the limit allows are ever open, and the lines
// read back are each line once, in order.
class TRunStoreTest : public TFileTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TRunStoreTest, ManyRunsAreMergedWithinTheLimit) {
    const std::size_t openRuns = GetParam();
    const std::atomic<bool> aborted{false};
    auto store = std::make_unique<TRunStore>(Folder.Root(), true, aborted, openRuns);
    EXPECT_EQ(store->FanIn(), std::min(TRunStore::MaxFanIn, openRuns - 1));
    std::vector<std::string> all;
    for (unsigned part = 0; part < 3 * TRunStore::MaxFanIn + 5; ++part) {
        std::vector<std::string> lines = RandomLines(30, part % 40);
        all.insert(all.end(), lines.begin(), lines.end());
        TLineTable table;
        for (const auto& line : lines) {
            table.Add(line);
        }
        table.Seal();
        TLineSorting sorting(table.Records(), true, aborted, 2);
        store->Add({}, table.Records(),
                   [&sorting](std::size_t known) { return sorting.SortedFront(known); });
        EXPECT_TRUE(sorting.Finish());
        EXPECT_LT(store->Runs(), std::min(2 * TRunStore::MaxFanIn, openRuns));
    }
    if (FilesVanishAtOnce) {
        EXPECT_TRUE(FolderEntries(Folder.Root()).empty());
    }
    auto readers = store->OpenReaders();
    EXPECT_LT(readers.size(), store->FanIn());
    std::vector<TLineSource*> sources;
    for (const auto& reader : readers) {
        sources.push_back(reader.get());
    }
    TLineMerger merger(sources, true);
    std::vector<std::string> merged;
    while (merger.Next()) {
        if (merged.empty() || merged.back() != merger.Line()) {
            merged.emplace_back(merger.Line());
        }
    }
    std::vector<std::string> expected = SortedUnique(all, true);
    std::erase(expected, std::string());
    EXPECT_TRUE(merged == expected);
    readers.clear();
    store.reset();
    EXPECT_TRUE(FolderEntries(Folder.Root()).empty()) << "the closed runs are gone";
}

// A run is written while the sort goes on, from the records in their final place. When the sort
// stops short of the end (an abort, a failure of its threads), the records past its front are in
// no order: no run is kept, rather than one that holds a part of the lines, or all of them out of
// order. With exclude lines, the inputs are merged with them only once sorted whole.
TEST_F(TFileTest, RunIsKeptOnlyWhenTheSortReachesTheEnd) {
    const std::atomic<bool> aborted{false};
    const std::vector<std::string> lines = SortedUnique(RandomLines(5000, 7), true);
    TLineTable table;
    for (const auto& line : lines) {
        table.Add(line);
    }
    table.Seal();
    const std::span<TLineRecord> records = table.Records();
    const auto stepByStep = [&](std::size_t known) { return std::min(known + 7, records.size()); };
    const auto stopsAt = [](std::size_t at) {
        return [at](std::size_t known) { return known < at ? at : known; };
    };
    struct TCase {
        const char* Name;
        std::span<const TLineRecord> Excludes;
        TRunStore::TSortedFront Front;
        std::uint64_t Lines;
    };
    const std::vector<TCase> cases = {
        {"whole in steps", {}, stepByStep, lines.size() - (lines.front().empty() ? 1 : 0)},
        {"stopped", {}, stopsAt(100), 0},
        {"stopped at once", {}, stopsAt(0), 0},
        {"stopped, with exclude lines", records.first(10), stopsAt(100), 0},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TRunStore store(Folder.Root(), true, aborted, TRunStore::MinOpenRuns, true);
        store.Add(test.Excludes, test.Excludes.empty() ? records : records.subspan(10), test.Front);
        EXPECT_EQ(store.Lines(), test.Lines);
        EXPECT_EQ(store.Runs(), test.Lines == 0 ? 0U : 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(OpenRuns, TRunStoreTest,
                         ::testing::Values(TRunStore::MinOpenRuns, std::size_t{4}, std::size_t{9},
                                           TRunStore::MaxFanIn + 1, std::size_t{1000}));

} // namespace
