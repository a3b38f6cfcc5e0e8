// The job's output, byte for byte, against a small model of its rules, on many random inputs:
// split each file into lines, drop the empty ones, sort by code units (when case is ignored by
// the folded line first), keep the first line of each run of equal lines unless a line of an
// exclude file equals it, end each with CR LF (or LF alone). With group rules: leave out a run
// of equal lines whose first line is outside the length limits, or whose number of lines does
// not fit the count rule; put that number before the line; order the lines by it, stably. Keeping
// the input order: each group once, as its first line met, in the order met, and by count
// stably from that order.

#include "job/unJobRunner.h"
#if !defined(_WIN32)
#include "job/unPackTools.h"
#endif
#include "system/unTestFiles.h"
#include "textlines/unLineModel.h"
#include "textlines/unRandomText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace {

struct TModelResult {
    std::string Output;
    std::int64_t Removed = 0;
    std::uint64_t Excluded = 0;
    std::uint64_t OutsideLength = 0;
    std::uint64_t LeftByCount = 0;
    std::uint64_t Written = 0;
};

// Every code unit here came from one byte: find that byte again.
std::string ModelBytes(const std::u16string& line) {
    std::string bytes;
    for (const char16_t unit : line) {
        for (unsigned b = 0; b < 256; ++b) {
            if (model::DecodeByte(static_cast<std::uint8_t>(b)) == unit) {
                bytes.push_back(static_cast<char>(b));
                break;
            }
        }
    }
    return bytes;
}

// uniq -c's layout, as printf writes it.
std::string ModelCounted(std::uint64_t count, const std::string& line) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%7llu ", static_cast<unsigned long long>(count));
    return prefix + line;
}

std::u16string ModelKey(const std::u16string& line, bool caseSensitive) {
    return caseSensitive ? line : model::Fold(line);
}

// The groups of the same lines in the order of their first lines, each with that line (the
// spelling met first) and its number of lines; empty lines are in none, and count as removed.
std::vector<std::pair<std::u16string, std::uint64_t>>
GroupsInInputOrder(const std::vector<std::u16string>& lines, bool caseSensitive,
                   std::int64_t& removed) {
    std::vector<std::pair<std::u16string, std::uint64_t>> groups;
    std::map<std::u16string, std::size_t> seen;
    for (const auto& line : lines) {
        if (line.empty()) {
            ++removed;
            continue;
        }
        const auto [at, added] = seen.emplace(ModelKey(line, caseSensitive), groups.size());
        if (added) {
            groups.emplace_back(line, 1);
        } else {
            ++removed;
            ++groups[at->second].second;
        }
    }
    return groups;
}

TModelResult Model(const std::vector<std::string>& files, bool caseSensitive,
                   const std::vector<std::string>& excludes = {},
                   const std::string& lineBreak = "\r\n", const TGroupRules& rules = {},
                   bool keepOrder = false) {
    std::vector<std::u16string> lines;
    for (const auto& file : files) {
        for (const auto& line : model::SplitLines(file)) {
            lines.push_back(model::Decode(line));
        }
    }
    std::set<std::u16string> excluded;
    for (const auto& file : excludes) {
        for (const auto& line : model::SplitLines(file)) {
            excluded.insert(ModelKey(model::Decode(line), caseSensitive));
        }
    }
    TModelResult result;
    // The runs of equal lines: the first line of each, and how many lines it has.
    std::vector<std::pair<std::u16string, std::uint64_t>> groups;
    if (keepOrder) {
        groups = GroupsInInputOrder(lines, caseSensitive, result.Removed);
        lines.clear();
    }
    std::sort(lines.begin(), lines.end(), [caseSensitive](const auto& a, const auto& b) {
        return model::Before(a, b, caseSensitive);
    });
    for (const auto& line : lines) {
        const std::u16string previous = groups.empty() ? u"" : groups.back().first;
        if (ModelKey(line, caseSensitive) == ModelKey(previous, caseSensitive)) {
            ++result.Removed;
            if (!groups.empty()) {
                ++groups.back().second;
            }
            continue;
        }
        groups.emplace_back(line, 1);
    }
    std::vector<std::pair<std::string, std::uint64_t>> written;
    for (const auto& [line, count] : groups) {
        if (line.size() < rules.MinLength || line.size() > rules.MaxLength) {
            ++result.OutsideLength;
        } else if (excluded.contains(ModelKey(line, caseSensitive))) {
            ++result.Excluded;
        } else if ((rules.CountRule == crRepeated && count == 1) ||
                   (rules.CountRule == crOnce && count > 1)) {
            ++result.LeftByCount;
        } else {
            written.emplace_back(ModelBytes(line), count);
        }
    }
    if (rules.ByCount) {
        std::stable_sort(written.begin(), written.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
    }
    for (const auto& [line, count] : written) {
        result.Output += (rules.WriteCounts ? ModelCounted(count, line) : line) + lineBreak;
    }
    result.Written = written.size();
    return result;
}

// An exclude file: random lines like the inputs', and lines of an input in other letter cases.
std::string RandomExclude(std::mt19937& random, const std::string& input) {
    std::string bytes = RandomFile(random);
    std::uniform_int_distribution<int> coin(0, 1);
    for (const std::string& line : model::SplitLines(input)) {
        if (coin(random) == 0) {
            continue;
        }
        std::string respelled = line;
        for (char& c : respelled) {
            if (std::isalpha(static_cast<unsigned char>(c)) != 0 && coin(random) == 0) {
                c = static_cast<char>(c ^ 0x20);
            }
        }
        bytes.append("\r\n").append(respelled);
    }
    return bytes;
}

// Every line of the file, empty ones too, behind one prefix, each ended by CR LF: the lines of a
// run share the prefix, and its sort starts past it.
std::string Prefixed(const std::string& file, const std::string& prefix) {
    std::string bytes;
    for (const std::string& line : model::SplitLines(file)) {
        bytes.append(prefix).append(line).append("\r\n");
    }
    return bytes;
}

class TWexlinModel : public TFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void GroupRounds(bool keepOrder);

    TTempFolder Temporary;
};

// Where the output goes takes turns: a new file, an existing file that the output replaces, the
// first input itself (the list merged in place), and the first input appended to; the new file
// is made unnamed or under a hidden name in turn as well. So does the memory budget: all lines
// in memory, sorted runs on the disk every few hundred bytes, and a run for almost every line
// (so many runs that they are merged in levels); and with it the runs that may be open at once:
// as many as the process's limit on open files leaves, or so few that the smallest runs are
// merged again and again. So does the line break: CR LF, or LF alone, twelve rounds each. One
// round of seven merges 64 to 71 files instead of one to three. Two rounds of three put an
// end-of-text marker somewhere inside one of the files. Up to two exclude files hold random lines
// and lines of the inputs in other letter cases, one of them with a marker half of the time; one
// round of ten names an exclude file that cannot be read (missing, or a folder), which ends the run
// with the output as it was. One round of five puts one prefix before every line of the inputs, and
// of each exclude file in turn, so that all the lines held share it, or the exclude lines share
// less of it. The bytes are the model's in every case, every input or exclude file cut short by a
// marker is told with its place, a list merged in place whose text is cut short is left as it was,
// and no file of the run is left.
enum class TOutputPlace { opNewFile, opExistingFile, opFirstInput, opAppendToFirstInput };

// The process's standard input reading a file for as long as it lives (POSIX systems): a run
// then reads the list merged in place through it, as `wexlin-cli -o LIST - < LIST` does.
class TStandardInputFrom {
public:
    explicit TStandardInputFrom(const std::string& path) {
#if !defined(_WIN32)
        FSaved = ::dup(STDIN_FILENO);
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(file, 0);
        EXPECT_EQ(::dup2(file, STDIN_FILENO), STDIN_FILENO);
        ::close(file);
#else
        static_cast<void>(path);
#endif
    }
    ~TStandardInputFrom() {
#if !defined(_WIN32)
        ::dup2(FSaved, STDIN_FILENO);
        ::close(FSaved);
#endif
    }
    TStandardInputFrom(const TStandardInputFrom&) = delete;
    TStandardInputFrom& operator=(const TStandardInputFrom&) = delete;

    static constexpr bool Possible =
#if !defined(_WIN32)
        true;
#else
        false;
#endif

private:
    int FSaved = -1;
};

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
    std::uniform_int_distribution<int> excludeCount(0, 2);
    std::uniform_int_distribution<std::size_t> anywhere(0, 1000);
    int listsLeft = 0; // lists cut short, which the rounds must meet
    std::size_t inputsCut = 0;
    std::uint64_t linesExcluded = 0;
    for (int round = 0; round < 120; ++round) {
        // One round of seven merges a list of many files, which two readers read ahead.
        const std::size_t inputs = round % 7 == 3 ? 64 + anywhere(random) % 8
                                                  : static_cast<std::size_t>(fileCount(random));
        std::vector<std::string> files(inputs);
        std::vector<std::string> paths;
        for (auto& file : files) {
            file = RandomFile(random);
            paths.push_back(Folder.Path("in" + std::to_string(paths.size()) + ".txt"));
        }
        std::vector<std::string> excludes(static_cast<std::size_t>(excludeCount(random)));
        std::vector<std::string> excludePaths;
        for (auto& exclude : excludes) {
            exclude = RandomExclude(random, files[anywhere(random) % files.size()]);
            excludePaths.push_back(
                Folder.Path("ex" + std::to_string(excludePaths.size()) + ".txt"));
        }
        if (round % 5 == 1) {
            const std::string prefix =
                "Shared/Prefix-longer-than-a-record/" + std::to_string(round);
            for (auto& file : files) {
                file = Prefixed(file, prefix);
            }
            for (std::size_t i = 0; i < excludes.size(); ++i) {
                if ((static_cast<std::size_t>(round / 5) + i) % 2 == 0) {
                    excludes[i] = Prefixed(excludes[i], prefix);
                }
            }
        }
        if (round % 3 != 0) {
            std::string& file = files[anywhere(random) % files.size()];
            file.insert(anywhere(random) % (file.size() + 1), 1, '\x1A');
        }
        if (!excludes.empty() && anywhere(random) % 2 == 0) {
            std::string& exclude = excludes[anywhere(random) % excludes.size()];
            exclude.insert(anywhere(random) % (exclude.size() + 1), 1, '\x1A');
        }
        // The exclude files are read first, and told first when cut short.
        std::vector<TCutInput> cuts;
        const auto writeAll = [&cuts](const std::vector<std::string>& contents,
                                      const std::vector<std::string>& where) {
            for (std::size_t i = 0; i < contents.size(); ++i) {
                WriteBytes(where[i], contents[i]);
                if (const auto cut = ModelCut(contents[i])) {
                    cuts.push_back({where[i], *cut});
                }
            }
        };
        writeAll(excludes, excludePaths);
        writeAll(files, paths);
        const bool lf = round / 12 % 2 == 1;
        const TModelResult expected = Model(files, caseSensitive, excludes, lf ? "\n" : "\r\n");
        const auto place = static_cast<TOutputPlace>(round % 4);
        const bool inPlace =
            place == TOutputPlace::opFirstInput || place == TOutputPlace::opAppendToFirstInput;
        std::string output = Folder.Path("out.txt");
        if (place == TOutputPlace::opExistingFile) {
            WriteBytes(output, "old content\r\n");
        } else if (inPlace) {
            output = paths.front();
        }
        const std::string before = std::filesystem::exists(output) ? ReadBytes(output) : "";
        TSystemFile::PreferUnnamedFiles = round / 4 % 2 == 0;
        // Every other round that merges the list in place reads it as standard input.
        const bool listAsStandardInput =
            TStandardInputFrom::Possible && place == TOutputPlace::opFirstInput && round % 8 == 6;
        std::optional<TStandardInputFrom> standardInput;
        TJobSetup setup{paths, output};
        if (listAsStandardInput) {
            standardInput.emplace(paths.front());
            setup.Inputs.front().clear();
            for (TCutInput& cut : cuts) {
                if (cut.Path == paths.front()) {
                    cut.Path.clear();
                }
            }
        }
        setup.Mode = place == TOutputPlace::opAppendToFirstInput ? omAppend : omOverwrite;
        setup.CaseSensitive = caseSensitive;
        // One to three sort threads: after its first pass the sort goes on on one or two.
        setup.SortThreads = 1u + static_cast<unsigned>(round % 2) + (round % 4 == 3 ? 1u : 0u);
        // Two rounds of three read each input in slices of 1 to 23 bytes, by two to five
        // readers: slice edges fall on every kind of byte, markers lie in any slice.
        if (round % 3 != 0) {
            setup.ReadThreads = 2u + static_cast<unsigned>(round % 4);
            setup.ReadSliceBytes = 1 + static_cast<std::size_t>(round * 7 % 23);
        }
        const TBudget& budget = Budgets[static_cast<std::size_t>(round / 4) % Budgets.size()];
        setup.MemoryBudget = budget.Bytes;
        setup.OpenRunLimit = budget.OpenRuns;
        setup.TemporaryFolder = Temporary.Root();
        setup.Excludes = excludePaths;
        setup.LineBreak = lf ? lbLf : lbCrLf;
        const bool unreadable = round % 10 == 7;
        if (unreadable) {
            setup.Excludes.push_back(round / 10 % 2 == 0 ? Folder.Path("missing.txt")
                                                         : Temporary.Root());
        }
        const TJobRun run = RunJob(setup);
        standardInput.reset();
        ASSERT_TRUE(run.Ended);
        std::size_t lineCount = 0;
        for (const auto& file : files) {
            lineCount += model::SplitLines(file).size();
        }
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ", " << files.size() << " files, " << lineCount
                     << " lines, " << excludes.size() << " exclude files");
        const bool listCutShort =
            !unreadable && place == TOutputPlace::opFirstInput && ModelCut(files.front());
        if (unreadable) {
            ASSERT_EQ(run.Events.back(), ExcludeUnread);
            ASSERT_TRUE(run.ExcludeFailure.has_value());
            EXPECT_EQ(run.ExcludeFailure->Path, setup.Excludes.back());
            EXPECT_EQ(std::filesystem::exists(output), place != TOutputPlace::opNewFile);
            ASSERT_TRUE(ReadBytes(output) == before) << "the output was touched";
            std::erase_if(cuts, [&paths](const TCutInput& cut) {
                return std::find(paths.begin(), paths.end(), cut.Path) != paths.end();
            });
        } else if (listCutShort) {
            ASSERT_EQ(run.Events.back(), OutputUnread);
            EXPECT_EQ(run.Output.Trouble, otCutShort);
            const auto cut = ModelCut(files.front());
            EXPECT_EQ(run.Output.Cut.MarkerOffset, cut->MarkerOffset);
            EXPECT_EQ(run.Output.Cut.BytesAfter, cut->BytesAfter);
            ASSERT_TRUE(ReadBytes(output) == files.front()) << "the list was rewritten";
        } else if (lineCount == 0) {
            EXPECT_EQ(run.Events.back(), NoLines);
            EXPECT_EQ(std::filesystem::exists(output), place != TOutputPlace::opNewFile);
        } else {
            ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
            EXPECT_EQ(run.Progress.back(), static_cast<std::int64_t>(lineCount));
            EXPECT_EQ(run.ExcludedLines, expected.Excluded);
            linesExcluded += expected.Excluded;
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
        for (const std::string& path : excludePaths) {
            std::filesystem::remove(path);
        }
        std::filesystem::remove(Folder.Path("out.txt"));
        ASSERT_TRUE(FolderEntries(Folder.Root()).empty()) << "a file of the run was left behind";
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
    }
    TSystemFile::PreferUnnamedFiles = savedUnnamed;
    EXPECT_GT(listsLeft, 0);
    EXPECT_GT(inputsCut, 0u);
    EXPECT_GT(linesExcluded, 0u);
}

// Lines of a random file and words in several spellings, some often and most seldom, so that
// counts run from 1 to dozens and the passes by count take several counts at once.
std::string RepeatingFile(std::mt19937& random) {
    std::vector<std::string> pool = {"word",
                                     "WORD",
                                     "Word",
                                     "a",
                                     "A",
                                     "",
                                     "\xE4",
                                     "\xC4",
                                     "a line longer than fifteen bytes",
                                     "A LINE LONGER THAN FIFTEEN BYTES"};
    for (const std::string& line : model::SplitLines(RandomFile(random))) {
        pool.push_back(line);
    }
    std::shuffle(pool.begin(), pool.end(), random);
    std::geometric_distribution<std::size_t> pick(0.15);
    std::uniform_int_distribution<int> lines(0, 120);
    std::uniform_int_distribution<int> coin(0, 1);
    std::string bytes;
    for (int n = lines(random); n > 0; --n) {
        bytes += pool[pick(random) % pool.size()] + (coin(random) == 0 ? "\n" : "\r\n");
    }
    return bytes;
}

// The group rules, alone and together, as the command line gives them.
TGroupRules Rules(TCountRule rule, bool counts, bool byCount, std::size_t minLength = 0,
                  std::size_t maxLength = std::numeric_limits<std::size_t>::max()) {
    TGroupRules rules;
    rules.CountRule = rule;
    rules.WriteCounts = counts;
    rules.ByCount = byCount;
    rules.MinLength = minLength;
    rules.MaxLength = maxLength;
    return rules;
}
const std::vector<TGroupRules> RuleSets = {
    Rules(crEvery, true, false),           Rules(crEvery, true, true),
    Rules(crRepeated, false, false),       Rules(crOnce, false, false),
    Rules(crRepeated, true, false),        Rules(crRepeated, true, true),
    Rules(crEvery, false, false, 3),       Rules(crEvery, true, false, 0, 10),
    Rules(crOnce, false, false, 2, 20),    Rules(crEvery, true, true, 5),
    Rules(crRepeated, false, false, 1, 4), Rules(crEvery, false, true)};

// Each rule set in turn meets each budget (all in memory; runs every few hundred or thousand
// bytes, where the lines held by count go to the disk too and are written in passes of several
// counts; a run for almost every line, the lines by count in a pass for each count; and the
// fewest open runs),
// exclude files or none, CR LF or LF, and the output as a new file, the first input merged in
// place, or the first input appended to. The output is the model's, and so are the counts of
// lines each rule left out.
//
// Keeping the input order, the rule sets are those and the plain run, and every other round reads
// the inputs in slices of a few bytes by three readers.
void TWexlinModel::GroupRounds(bool keepOrder) {
    const bool caseSensitive = GetParam();
    std::mt19937 random(caseSensitive ? (keepOrder ? 3313u : 3303u) : (keepOrder ? 3133u : 3033u));
    std::vector<TGroupRules> ruleSets = RuleSets;
    if (keepOrder) {
        ruleSets.emplace_back();
    }
    std::uniform_int_distribution<int> fileCount(1, 3);
    std::uniform_int_distribution<int> excludeCount(0, 2);
    std::uniform_int_distribution<std::size_t> anywhere(0, 1000);
    const TBudget budgets[] = {{TWexlin::DefaultMemoryBudget(), 0},
                               {400, 0},
                               {1600, 0},
                               {40, 0},
                               {40, TRunStore::MinOpenRuns}};
    std::uint64_t leftOut = 0;
    std::uint64_t written = 0;
    const int sets = static_cast<int>(ruleSets.size());
    for (int round = 0; round < sets * 5 * 3; ++round) {
        const TGroupRules& rules = ruleSets[static_cast<std::size_t>(round % sets)];
        const TBudget& budget = budgets[static_cast<std::size_t>(round / sets) % 5];
        std::vector<std::string> files(static_cast<std::size_t>(fileCount(random)));
        std::vector<std::string> paths;
        for (auto& file : files) {
            file = RepeatingFile(random);
            std::erase(file, '\x1A');
            paths.push_back(Folder.Path("in" + std::to_string(paths.size()) + ".txt"));
            WriteBytes(paths.back(), file);
        }
        std::vector<std::string> excludes(static_cast<std::size_t>(excludeCount(random)));
        TJobSetup setup{paths, Folder.Path("out.txt")};
        for (auto& exclude : excludes) {
            exclude = RandomExclude(random, files[anywhere(random) % files.size()]);
            std::erase(exclude, '\x1A');
            setup.Excludes.push_back(
                Folder.Path("ex" + std::to_string(setup.Excludes.size()) + ".txt"));
            WriteBytes(setup.Excludes.back(), exclude);
        }
        const bool lf = round % 2 == 1;
        const TModelResult expected =
            Model(files, caseSensitive, excludes, lf ? "\n" : "\r\n", rules, keepOrder);
        const int place = round / (sets * 5) % 3;
        if (place > 0) {
            setup.Output = paths.front();
            setup.Mode = place == 2 ? omAppend : omOverwrite;
        }
        setup.CaseSensitive = caseSensitive;
        setup.SortThreads = 1u + static_cast<unsigned>(round / 3 % 2);
        setup.MemoryBudget = budget.Bytes;
        setup.OpenRunLimit = budget.OpenRuns;
        setup.TemporaryFolder = Temporary.Root();
        setup.LineBreak = lf ? lbLf : lbCrLf;
        setup.GroupRules = rules;
        setup.KeepOrder = keepOrder;
        if (keepOrder && round % 2 == 0) {
            setup.ReadThreads = 3;
            setup.ReadSliceBytes = 1 + static_cast<std::size_t>(round % 17);
        }
        std::size_t lineCount = 0;
        for (const auto& file : files) {
            lineCount += model::SplitLines(file).size();
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << lineCount << " lines, "
                                          << excludes.size() << " exclude files");
        const TJobRun run = RunJob(setup);
        ASSERT_TRUE(run.Ended);
        if (lineCount == 0) {
            EXPECT_EQ(run.Events.back(), NoLines);
            continue;
        }
        ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
        EXPECT_EQ(run.ExcludedLines, expected.Excluded);
        EXPECT_EQ(run.OutsideLengthLines, expected.OutsideLength);
        EXPECT_EQ(run.LeftByCountLines, expected.LeftByCount);
        EXPECT_EQ(run.WrittenLines, expected.Written);
        const std::string output =
            place == 2 ? ModelAppend(files.front(), expected.Output) : expected.Output;
        ASSERT_TRUE(ReadBytes(setup.Output) == output)
            << "the output differs from the model's:\n"
            << ReadBytes(setup.Output) << "\nthe model's:\n"
            << output;
        leftOut += expected.OutsideLength + expected.LeftByCount;
        written += expected.Written;
        for (const std::string& path : paths) {
            std::filesystem::remove(path);
        }
        for (const std::string& path : setup.Excludes) {
            std::filesystem::remove(path);
        }
        std::filesystem::remove(Folder.Path("out.txt"));
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
    }
    EXPECT_GT(leftOut, 0u);
    EXPECT_GT(written, 0u);
}

TEST_P(TWexlinModel, GroupRulesMatchModel) {
    GroupRounds(false);
}

TEST_P(TWexlinModel, KeepOrderMatchesModel) {
    GroupRounds(true);
}

// A plain run that keeps the input order writes its groups while it loads, file by file. Each
// round merges two to five lists, mostly repeats or mostly distinct lines, with an exclude file
// or none, CR LF or LF, into a new file, an existing one that it replaces, or one that it
// appends to (its old text ending mid-transfer); and with a budget of all memory, or of four
// bytes per input byte, where the run starts writing and then spills, so that what it wrote
// must go. On POSIX systems every fourth round puts a gzip stream cut short among the lists,
// after the ones written: the loading starts again without it, and what went out before it
// goes too. The bytes are the model's of the lists kept, and no file of the run is left.
TEST_P(TWexlinModel, KeepOrderWrittenWhileLoadingMatchesModel) {
    const bool caseSensitive = GetParam();
    std::mt19937 random(caseSensitive ? 5151u : 1515u);
    std::uniform_int_distribution<std::size_t> anywhere(0, 1000);
    for (int round = 0; round < 48; ++round) {
        std::vector<std::string> files(2 + anywhere(random) % 4);
        for (auto& file : files) {
            file = round % 3 == 2 ? RandomFile(random) : RepeatingFile(random);
            std::erase(file, '\x1A');
        }
        TJobSetup setup{{}, Folder.Path("out.txt")};
        std::uint64_t bytes = 0;
        for (const auto& file : files) {
            setup.Inputs.push_back(
                Folder.Path("in" + std::to_string(setup.Inputs.size()) + ".txt"));
            WriteBytes(setup.Inputs.back(), file);
            bytes += file.size();
        }
        bool cutShort = false;
#if !defined(_WIN32)
        if (round % 4 == 3 && HaveTool("gzip")) {
            std::string stream;
            for (int line = 0; line < 200; ++line) {
                stream += "cut-stream-" + std::to_string(line) + std::string(1600, 'x') + "\n";
            }
            WriteBytes(Folder.Path("cut.txt"), stream);
            ASSERT_TRUE(RunIn(Folder.Root(), PackCommand(Packings[0], "cut.txt", "cut.gz")));
            const std::string packed = ReadBytes(Folder.Path("cut.gz"));
            WriteBytes(Folder.Path("cut.gz"), packed.substr(0, packed.size() / 2));
            setup.Inputs.insert(setup.Inputs.end() - 1, Folder.Path("cut.gz"));
            bytes += packed.size() / 2;
            cutShort = true;
        }
#endif
        std::vector<std::string> excludes;
        if (round % 2 == 1) {
            excludes.push_back(RandomExclude(random, files[anywhere(random) % files.size()]));
            std::erase(excludes.back(), '\x1A');
            setup.Excludes.push_back(Folder.Path("ex.txt"));
            WriteBytes(setup.Excludes.back(), excludes.back());
            bytes += excludes.back().size();
        }
        const int place = round / 2 % 3;
        const std::string old = std::string(100 + anywhere(random), 'o') + "\r\n";
        if (place > 0) {
            WriteBytes(setup.Output, old);
            setup.Mode = place == 2 ? omAppend : omOverwrite;
        }
        const bool lf = round / 6 % 2 == 1;
        const bool spills = round / 12 % 2 == 1;
        setup.CaseSensitive = caseSensitive;
        setup.KeepOrder = true;
        setup.LineBreak = lf ? lbLf : lbCrLf;
        setup.MemoryBudget = spills ? 4 * bytes : TWexlin::DefaultMemoryBudget();
        setup.TemporaryFolder = Temporary.Root();
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ", " << files.size() << " lists, budget "
                     << setup.MemoryBudget << (cutShort ? ", a stream cut short" : ""));
        const TModelResult expected =
            Model(files, caseSensitive, excludes, lf ? "\n" : "\r\n", {}, true);
        const TJobRun run = RunJob(setup);
        ASSERT_TRUE(run.Ended);
        ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
        EXPECT_EQ(run.Skipped.size(), cutShort ? 1u : 0u);
        EXPECT_EQ(run.ExcludedLines, expected.Excluded);
        EXPECT_EQ(run.WrittenLines, expected.Written);
        const std::string output = place == 2 ? ModelAppend(old, expected.Output) : expected.Output;
        ASSERT_TRUE(ReadBytes(setup.Output) == output)
            << "the output differs from the model's:\n"
            << ReadBytes(setup.Output) << "\nthe model's:\n"
            << output;
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
        for (const auto* paths : {&setup.Inputs, &setup.Excludes}) {
            for (const std::string& path : *paths) {
                std::filesystem::remove(path);
            }
        }
        std::filesystem::remove(Folder.Path("cut.txt"));
        std::filesystem::remove(setup.Output);
        ASSERT_TRUE(FolderEntries(Folder.Root()).empty())
            << "a file of the run was left beside the output";
    }
}

// Large files: dozens of read-ahead blocks each, so that the reader runs on ahead while the
// job writes out its runs, with lines beyond 64 KiB (too long for the length field of their
// records) and beyond the runs' blocks of 1 MiB in several spellings among the short ones: the
// same line twice, one letter case of another, one the beginning of another. Two exclude files
// of the same kind, one of them a huge line in one spelling. Budgets: all in memory (the write
// phase takes the lines from the front of the table while the sort's threads go on with the
// rest), runs large enough to be sorted on threads, a few runs, runs enough to be merged in
// levels, and a few runs under the fewest that may be open at once, merged two at a time; the
// third and the last with LF alone. All but the second read each file in slices, by three
// readers: of the default size, and of a few KiB, far shorter than the long lines.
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
    struct TLargeCase {
        std::uint64_t Budget;
        std::size_t OpenRuns;
        TGroupRules Rules;
        bool KeepOrder = false;
    };
    // The plain run on each budget, then group rules: by count in memory and with runs (the
    // lines held by count on the disk too), counts of repeated lines of some length, single
    // lines up to the longest short line.
    const TLargeCase cases[] = {
        {TWexlin::DefaultMemoryBudget(), 0, {}},
        {2 << 20, 0, {}},
        {256 << 10, 0, {}},
        {32 << 10, 0, {}},
        {256 << 10, TRunStore::MinOpenRuns, {}},
        {TWexlin::DefaultMemoryBudget(), 0, Rules(crEvery, true, true)},
        {2 << 20, 0, Rules(crEvery, true, true)},
        {32 << 10, 0, Rules(crRepeated, true, false, 2)},
        {256 << 10, TRunStore::MinOpenRuns, Rules(crOnce, false, false, 0, 70000)},
        // Keeping the input order: plain, by count and by the count rule, in memory and beyond.
        {TWexlin::DefaultMemoryBudget(), 0, {}, true},
        {32 << 10, 0, {}, true},
        {256 << 10, 0, Rules(crEvery, true, true), true},
        {2 << 20, TRunStore::MinOpenRuns, Rules(crRepeated, true, false, 2), true}};
    std::size_t caseIndex = 0;
    for (const auto& [budget, openRuns, rules, keepOrder] : cases) {
        // Every other case appends to a list that ends in the middle of a transfer, each at
        // another place in it: the first transfer is shorter there, and the rest start where
        // transfers start in the file.
        const bool append = caseIndex % 2 == 1;
        const std::string old = std::string(1000 + 13 * caseIndex++, 'o') + "\r\n";
        SCOPED_TRACE(::testing::Message()
                     << "budget " << budget << ", open runs " << openRuns
                     << (rules.Plain() ? "" : ", group rules") << (keepOrder ? ", input order" : "")
                     << (append ? ", appended" : ""));
        // Lines longer than a run's block, in two spellings and twice over, between short ones.
        const std::string huge(1500000, 'x');
        const std::vector<std::string> files = {
            LargeRandomFile(random, 2 << 20), LargeRandomFile(random, 1 << 20),
            "b\n" + huge + "a\nB\n" + huge + "\r\n" + huge + "a\n", "A\r\n" + huge + "A\nb\n"};
        const std::vector<std::string> excludes = {LargeRandomFile(random, 1 << 19),
                                                   huge + "A\r\n"};
        std::vector<std::string> paths;
        for (const auto& file : files) {
            paths.push_back(Folder.Path("in" + std::to_string(paths.size()) + ".txt"));
            WriteBytes(paths.back(), file);
        }
        TJobSetup setup{paths, Folder.Path("out.txt")};
        for (const auto& exclude : excludes) {
            setup.Excludes.push_back(
                Folder.Path("ex" + std::to_string(setup.Excludes.size()) + ".txt"));
            WriteBytes(setup.Excludes.back(), exclude);
        }
        const bool lf = budget == (256 << 10);
        const TModelResult expected =
            Model(files, caseSensitive, excludes, lf ? "\n" : "\r\n", rules, keepOrder);
        setup.CaseSensitive = caseSensitive;
        setup.GroupRules = rules;
        setup.KeepOrder = keepOrder;
        setup.SortThreads = 2;
        if (budget != (2 << 20)) {
            setup.ReadThreads = 3;
            setup.ReadSliceBytes = budget > (2 << 20) ? TSliceReading().SliceBytes : 4096 + 5;
        }
        setup.MemoryBudget = budget;
        setup.OpenRunLimit = openRuns;
        setup.TemporaryFolder = Temporary.Root();
        setup.LineBreak = lf ? lbLf : lbCrLf;
        if (append) {
            WriteBytes(setup.Output, old);
            setup.Mode = omAppend;
        }
        const TJobRun run = RunJob(setup);
        ASSERT_TRUE(run.Ended);
        ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
        EXPECT_EQ(run.ExcludedLines, expected.Excluded);
        EXPECT_EQ(run.OutsideLengthLines, expected.OutsideLength);
        EXPECT_EQ(run.LeftByCountLines, expected.LeftByCount);
        const std::string output = append ? ModelAppend(old, expected.Output) : expected.Output;
        ASSERT_TRUE(ReadBytes(setup.Output) == output)
            << "the output differs from the model's " << output.size() << " bytes";
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
    }
}

// Inputs of some hundred thousand lines, so that the first pass over the table runs on several
// threads and the sort then goes on with one fewer, the input read by several readers whose
// slices end anywhere in its lines: the output is the model's, on its own, with an exclude
// file and LF breaks, and with a budget that sends most of the lines to runs on the disk.
TEST_P(TWexlinModel, ManyLinesMatchModel) {
    const bool caseSensitive = GetParam();
    std::mt19937 random(caseSensitive ? 3301u : 3307u);
    std::string bytes;
    std::string excluded;
    for (std::size_t lines = 0; lines < 300000;) {
        std::string part = RandomFile(random);
        std::replace(part.begin(), part.end(), '\x1A', 'm');
        lines += model::SplitLines(part).size();
        (lines % 7 == 0 ? excluded : bytes) += part + "\n";
    }
    const std::vector<std::string> files = {bytes, excluded.substr(0, excluded.size() / 2)};
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(Folder.Path("in" + std::to_string(paths.size()) + ".txt"));
        WriteBytes(paths.back(), file);
    }
    const std::string excludePath = Folder.Path("ex.txt");
    WriteBytes(excludePath, excluded);
    struct TManyCase {
        bool Exclude;
        bool Lf;
        std::uint64_t Budget;
    };
    for (const auto& [exclude, lf, budget] :
         {TManyCase{false, false, TWexlin::DefaultMemoryBudget()},
          TManyCase{true, true, TWexlin::DefaultMemoryBudget()},
          TManyCase{false, false, 1 << 20}}) {
        SCOPED_TRACE(::testing::Message()
                     << (exclude ? "an exclude file" : "no exclude file") << ", budget " << budget);
        const TModelResult expected =
            Model(files, caseSensitive,
                  exclude ? std::vector<std::string>{excluded} : std::vector<std::string>{},
                  lf ? "\n" : "\r\n");
        TJobSetup setup{paths, Folder.Path("out.txt")};
        setup.CaseSensitive = caseSensitive;
        setup.SortThreads = 6;
        setup.ReadThreads = 4;
        setup.ReadSliceBytes = 65536 + 3;
        setup.MemoryBudget = budget;
        setup.TemporaryFolder = Temporary.Root();
        setup.LineBreak = lf ? lbLf : lbCrLf;
        if (exclude) {
            setup.Excludes.push_back(excludePath);
        }
        const TJobRun run = RunJob(setup);
        ASSERT_TRUE(run.Ended);
        ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
        EXPECT_EQ(run.ExcludedLines, expected.Excluded);
        ASSERT_TRUE(ReadBytes(setup.Output) == expected.Output)
            << "the output differs from the model's " << expected.Output.size() << " bytes";
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
    }
}

// Many small files, each read by slices of a few bytes, the next one's readers starting while the
// last slices of the one before are read; in half the cases the smallest are read whole ahead
// instead, so that both ways meet. Files end with CR LF, a lone CR or no line end at all, hold
// end-of-text markers, are empty, and now and then cannot be read (missing, or a folder); an
// exclude file is read first, by slices too. The output is the model's of what can be read,
// every file cut short by a marker is told in the order of the files, each unreadable one is
// passed over in its turn, in memory and with a run on the disk for almost every line.
TEST_P(TWexlinModel, ManyFilesReadSideBySideMatchModel) {
    const bool caseSensitive = GetParam();
    std::mt19937 random(caseSensitive ? 5150u : 5051u);
    std::uniform_int_distribution<std::size_t> anywhere(0, 1000);
    const std::string folder = Folder.Path("folder");
    std::filesystem::create_directory(folder);
    struct TSideCase {
        std::uint64_t Budget;
        std::size_t SliceBytes;
        unsigned Readers;
        std::uint64_t ReadWholeBytes;
        bool Lf;
    };
    const TSideCase cases[] = {{TWexlin::DefaultMemoryBudget(), 7, 4, 0, false},
                               {TWexlin::DefaultMemoryBudget(), 1, 3, 800, true},
                               {TWexlin::DefaultMemoryBudget(), 23, 8, 0, false},
                               {4096, 13, 4, 0, false},
                               {400, 3, 2, 800, true}};
    for (const auto& [budget, sliceBytes, readers, readWholeBytes, lf] : cases) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(::testing::Message() << "budget " << budget << ", slices of " << sliceBytes
                                              << ", " << readers << " readers, round " << round);
            const std::string excludePath = Folder.Path("ex.txt");
            std::vector<std::string> paths;
            std::vector<std::string> readable;
            std::vector<std::string> unreadable;
            std::vector<TCutInput> cuts;
            const std::size_t count = 12 + anywhere(random) % 9;
            for (std::size_t i = 0; i < count; ++i) {
                std::string path = Folder.Path("in" + std::to_string(i) + ".txt");
                // Longer than the first bytes looked at before the lines are read, which
                // would otherwise hold the whole file.
                std::string file;
                for (const std::size_t size = 400 + anywhere(random); file.size() < size;) {
                    file += RandomFile(random) + "\n";
                }
                switch (anywhere(random) % 9) {
                case 0:
                    file.clear();
                    break;
                case 1:
                    file += "\r\n";
                    break;
                case 2:
                    while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) {
                        file.pop_back();
                    }
                    break;
                case 3:
                    file.insert(anywhere(random) % (file.size() + 1), 1, '\x1A');
                    break;
                case 4:
                    file += "\r";
                    break;
                case 5:
                    path = Folder.Path("missing.txt");
                    break;
                case 6:
                    path = folder;
                    break;
                default:
                    break;
                }
                paths.push_back(path);
                if (path == folder || path == Folder.Path("missing.txt")) {
                    unreadable.push_back(path);
                    continue;
                }
                WriteBytes(path, file);
                readable.push_back(file);
                if (const auto cut = ModelCut(file)) {
                    cuts.push_back({path, *cut});
                }
            }
            std::string exclude =
                RandomExclude(random, readable.empty() ? std::string() : readable.front());
            if (round % 2 == 1) {
                exclude.insert(anywhere(random) % (exclude.size() + 1), 1, '\x1A');
            }
            WriteBytes(excludePath, exclude);
            if (const auto cut = ModelCut(exclude)) {
                cuts.insert(cuts.begin(), {excludePath, *cut});
            }
            const TModelResult expected =
                Model(readable, caseSensitive, {exclude}, lf ? "\n" : "\r\n");
            TJobSetup setup{paths, Folder.Path("out.txt")};
            setup.Excludes = {excludePath};
            setup.CaseSensitive = caseSensitive;
            setup.SortThreads = 2;
            setup.ReadThreads = readers;
            setup.ReadSliceBytes = sliceBytes;
            setup.ReadAheadFileBytes = readWholeBytes;
            setup.MemoryBudget = budget;
            setup.TemporaryFolder = Temporary.Root();
            setup.LineBreak = lf ? lbLf : lbCrLf;
            const TJobRun run = RunJob(setup);
            ASSERT_TRUE(run.Ended);
            std::size_t lineCount = 0;
            for (const auto& file : readable) {
                lineCount += model::SplitLines(file).size();
            }
            if (lineCount == 0) {
                EXPECT_EQ(run.Events.back(), NoLines);
            } else {
                ASSERT_EQ(run.Events.back(), Finished(expected.Removed));
                EXPECT_EQ(run.ExcludedLines, expected.Excluded);
                ASSERT_TRUE(ReadBytes(setup.Output) == expected.Output)
                    << "the output differs from the model's " << expected.Output.size() << " bytes";
            }
            ASSERT_EQ(run.Skipped.size(), unreadable.size());
            for (std::size_t i = 0; i < unreadable.size(); ++i) {
                EXPECT_EQ(run.Skipped[i].Path, unreadable[i]);
            }
            ASSERT_EQ(run.Cut.size(), cuts.size());
            for (std::size_t i = 0; i < cuts.size(); ++i) {
                EXPECT_EQ(run.Cut[i].Path, cuts[i].Path);
                EXPECT_EQ(run.Cut[i].Cut.MarkerOffset, cuts[i].Cut.MarkerOffset);
                EXPECT_EQ(run.Cut[i].Cut.BytesAfter, cuts[i].Cut.BytesAfter);
            }
            for (const std::string& path : paths) {
                if (path != folder) {
                    std::filesystem::remove(path);
                }
            }
            std::filesystem::remove(excludePath);
            std::filesystem::remove(setup.Output);
            ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
        }
    }
}

#if !defined(_WIN32)
// Random lists as members of archives and as compressed streams, each kind in turn, the budget
// in turn too: the output is the model's of the lists, and every member cut short by a marker
// is told by its name ARCHIVE:MEMBER (a compressed stream by the file's own). A compressed
// stream whose end is cut off is passed over, and the output is the model's of the others.
TEST_P(TWexlinModel, MembersOfArchivesMatchModel) {
    const bool caseSensitive = GetParam();
    std::mt19937 random(caseSensitive ? 3434u : 4343u);
    std::uniform_int_distribution<std::size_t> anywhere(0, 1000);
    const std::vector<const TPacking*> kinds = {&Packings[0],  &Packings[2],  &Packings[5],
                                                &Packings[6],  &Packings[10], &Packings[11],
                                                &Packings[12], &Packings[13]};
    for (int round = 0; round < 32; ++round) {
        const TPacking& packing = *kinds[static_cast<std::size_t>(round) % kinds.size()];
        if (!HaveTool(packing.Tool)) {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << packing.Name);
        const std::filesystem::path folder = Folder.Path("round" + std::to_string(round));
        std::filesystem::create_directory(folder);
        std::vector<std::string> files(1 + anywhere(random) % 4);
        // In every other round of the compressed streams one is cut short, after the decoder
        // gave lines of it: none of them are kept.
        const std::size_t cutShort = !HoldsMembers(packing) && round % 2 == 1
                                         ? static_cast<std::size_t>(round / 2) % files.size()
                                         : files.size();
        std::string names;
        for (std::size_t i = 0; i < files.size(); ++i) {
            files[i] = RandomFile(random);
            if (anywhere(random) % 3 == 0) {
                files[i].insert(anywhere(random) % (files[i].size() + 1), 1, '\x1A');
            }
            if (i == cutShort) {
                // Long lines, so that the runs of the least budgets stay few: the stream's end,
                // and the marker, come after them.
                std::string before;
                for (int line = 0; line < 200; ++line) {
                    before += "long-stream-" + std::to_string(line) + std::string(1600, 'x') + "\n";
                }
                files[i].insert(0, before);
            }
            WriteBytes((folder / ("m" + std::to_string(i) + ".txt")).string(), files[i]);
            names += " m" + std::to_string(i) + ".txt";
        }
        // An archive holds them all; a compressed stream is made of each alone.
        std::vector<std::string> inputs;
        std::vector<TCutInput> cuts;
        if (HoldsMembers(packing)) {
            ASSERT_TRUE(RunIn(folder.string(), PackCommand(packing, names, "all.pack")));
            inputs.push_back((folder / "all.pack").string());
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (const auto cut = ModelCut(files[i])) {
                    TTextCut member = *cut;
                    member.AllCounted = false; // a member's size is not asked for
                    cuts.push_back({inputs[0] + ":m" + std::to_string(i) + ".txt", member});
                }
            }
        } else {
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string name = "m" + std::to_string(i) + ".pack";
                ASSERT_TRUE(RunIn(folder.string(),
                                  PackCommand(packing, "m" + std::to_string(i) + ".txt", name)));
                inputs.push_back((folder / name).string());
                if (i == cutShort) {
                    const std::string packed = ReadBytes(inputs.back());
                    WriteBytes(inputs.back(), packed.substr(0, packed.size() / 2));
                    continue;
                }
                if (const auto cut = ModelCut(files[i])) {
                    TTextCut stream = *cut;
                    stream.AllCounted = false;
                    cuts.push_back({inputs.back(), stream});
                }
            }
        }
        std::vector<std::string> kept = files;
        if (cutShort < files.size()) {
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(cutShort));
        }
        const TModelResult expected = Model(kept, caseSensitive);
        TJobSetup setup{inputs, Folder.Path("out.txt")};
        setup.CaseSensitive = caseSensitive;
        const TBudget& budget = Budgets[static_cast<std::size_t>(round / 2) % Budgets.size()];
        setup.MemoryBudget = budget.Bytes;
        setup.OpenRunLimit = budget.OpenRuns;
        setup.TemporaryFolder = Temporary.Root();
        // A member's lines cut in pieces of a few bytes, each by the next free cutter, in turn
        // with pieces larger than the member.
        if (round % 3 != 0) {
            setup.ReadThreads = 2u + static_cast<unsigned>(round % 4);
            setup.ReadSliceBytes = 1 + static_cast<std::size_t>(round * 7 % 23);
        }
        const TJobRun run = RunJob(setup);
        ASSERT_TRUE(run.Ended);
        if (cutShort < files.size()) {
            ASSERT_EQ(run.Skipped.size(), 1u);
            EXPECT_EQ(run.Skipped[0].Path, inputs[cutShort]);
        } else {
            EXPECT_TRUE(run.Skipped.empty())
                << run.Skipped.front().Path << ": " << run.Skipped.front().Reason;
        }
        if (expected.Output.empty()) {
            EXPECT_TRUE(run.Events.back() == NoLines ||
                        run.Events.back() == Finished(expected.Removed))
                << run.Events.back();
        } else {
            EXPECT_EQ(run.Events.back(), Finished(expected.Removed));
            EXPECT_TRUE(ReadBytes(setup.Output) == expected.Output)
                << "the output differs from the model's " << expected.Output.size() << " bytes";
        }
        ASSERT_EQ(run.Cut.size(), cuts.size());
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            EXPECT_EQ(run.Cut[i].Path, cuts[i].Path);
            EXPECT_EQ(run.Cut[i].Cut.MarkerOffset, cuts[i].Cut.MarkerOffset);
        }
        ASSERT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
        std::filesystem::remove(setup.Output);
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Modes, TWexlinModel, ::testing::Bool(), [](const auto& testInfo) {
    return std::string(testInfo.param ? "CaseSensitive" : "IgnoreCase");
});

} // namespace
