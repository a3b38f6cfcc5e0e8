// The Windows build of the tool, run under Wine, against this build's tool on the same random
// inputs: the output file, standard output, the report on standard error and the exit status
// must be the same, byte for byte, in every output mode and either letter case rule, with all
// lines in memory and with a memory budget so small that the lines go to sorted runs on the
// disk, with and without exclude files and LF line ends.
//
// The Windows tool and Wine are named by the environment (WEXLIN_WINDOWS_CLI, the path of
// wexlin-cli.exe, and WEXLIN_WINE, the Wine program, "wine64" by default); without them the
// test is skipped. scripts/test.sh names both once the cross build is done.

#include "textlines/unRandomText.h"
#include "unCliFixture.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

// A random file of some hundred lines, more than the least memory budget holds: the rounds with
// that budget take such an input, so their lines go to several sorted runs.
std::string LongRandomFile(std::mt19937& random) {
    std::string bytes;
    for (int part = 0; part < 100; ++part) {
        bytes += RandomFile(random) + "\n";
    }
    // The end-of-text marker would end the file there: it stays out of the middle.
    std::replace(bytes.begin(), bytes.end(), '\x1A', 'm');
    return bytes;
}

enum class TDestination { dsNewFile, dsExistingFile, dsAppendToFile, dsStandardOutput };

struct TMatchCase {
    const char* Name;
    TDestination Destination;
    bool CaseSensitive;
};

class TWindowsMatchTest : public TCliTest, public ::testing::WithParamInterface<TMatchCase> {
protected:
    void SetUp() override {
        TCliTest::SetUp();
        const char* const tool = std::getenv("WEXLIN_WINDOWS_CLI");
        const char* const wine = std::getenv("WEXLIN_WINE");
        if (tool == nullptr || *tool == '\0') {
            GTEST_SKIP() << "WEXLIN_WINDOWS_CLI names no Windows build of the tool";
        }
        FWindowsTool = tool;
        FWine = wine != nullptr && *wine != '\0' ? wine : "wine64";
    }

    // The same run through one tool or the other; the Windows tool sees the files through
    // Wine's drive for the whole file system.
    TChildResult RunTool(bool windows, std::vector<std::string> args, const std::string& input) {
        if (!windows) {
            TChildProcess child(ToolPath(), args);
            child.WriteInput(input);
            return child.Finish();
        }
        for (std::string& arg : args) {
            if (arg.starts_with('/')) {
                arg = "Z:" + arg;
            }
        }
        args.insert(args.begin(), FWindowsTool);
        TChildProcess child(FWine, args);
        child.WriteInput(input);
        return child.Finish();
    }

    std::string FWindowsTool;
    std::string FWine;
};

TEST_P(TWindowsMatchTest, SameBytesOnRandomInputs) {
    const TMatchCase& row = GetParam();
    std::mt19937 random(static_cast<unsigned>(row.Destination) * 2u + (row.CaseSensitive ? 1 : 0));
    std::uniform_int_distribution<int> fileCount(1, 3);
    std::filesystem::create_directory(FFolder / "runs");
    // The last rounds give group rules: counts, the order by count, a rule by count and the
    // length limits.
    const std::vector<std::vector<std::string>> rules = {{"--count", "-d"},
                                                         {"--by-count"},
                                                         {"-u", "--min-length", "2"},
                                                         {"--by-count", "--max-length=20"}};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        std::vector<std::string> files;
        for (int i = fileCount(random); i > 0; --i) {
            files.push_back("in" + std::to_string(i) + ".txt");
            WriteFile(files.back(), RandomFile(random));
        }
        // Standard input takes part too: the first input comes through it. What a pipe brings
        // along with an end-of-text marker depends on how the system cuts its transfers, so its
        // text ends at its first marker, which may still stand last.
        const bool spilled = round % 2 == 1;
        std::string input = spilled ? LongRandomFile(random) : RandomFile(random);
        if (const auto marker = input.find('\x1A'); marker != std::string::npos) {
            input.resize(marker + 1);
        }
        const std::string old = RandomFile(random);
        // Exclude files take part in some rounds, one that is missing in another, and LF line
        // ends in others.
        const bool excluding = round % 4 >= 2;
        if (excluding) {
            WriteFile("ex.txt", spilled ? LongRandomFile(random) : RandomFile(random));
        }
        TChildResult results[2];
        std::string outputs[2];
        for (const bool windows : {false, true}) {
            const std::string output = windows ? "windows.txt" : "linux.txt";
            std::vector<std::string> args{"-"};
            if (spilled) {
                args.insert(args.end(), {"-m", "1b", "-T", PathOf("runs")});
            }
            if (row.CaseSensitive) {
                args.push_back("-c");
            }
            if (excluding) {
                args.insert(args.end(), {"-x", PathOf("ex.txt")});
            }
            if (round == 5) {
                args.push_back("--exclude=" + PathOf("missing.txt"));
            }
            if (round % 3 == 1) {
                args.push_back("--lf");
            }
            if (round >= 8) {
                const auto& more = rules[static_cast<std::size_t>(round - 8)];
                args.insert(args.end(), more.begin(), more.end());
            }
            if (row.Destination == TDestination::dsAppendToFile) {
                args.push_back("-a");
            }
            if (row.Destination != TDestination::dsNewFile) {
                WriteFile(output, old);
            }
            if (row.Destination != TDestination::dsStandardOutput) {
                args.push_back("-o");
                args.push_back(PathOf(output));
            }
            for (const std::string& file : files) {
                args.push_back(PathOf(file));
            }
            const std::size_t side = windows ? 1 : 0;
            results[side] = RunTool(windows, args, input);
            outputs[side] = Exists(output) ? ReadFile(output) : std::string("(none)");
        }
        EXPECT_EQ(results[1].ExitStatus, results[0].ExitStatus);
        // The Windows tool names the files through Wine's drive.
        std::string windowsErrors = results[1].Errors;
        const std::string drive = "Z:" + PathOf("");
        for (auto at = windowsErrors.find(drive); at != std::string::npos;
             at = windowsErrors.find(drive, at)) {
            windowsErrors.erase(at, 2);
        }
        EXPECT_EQ(windowsErrors, results[0].Errors);
        EXPECT_TRUE(results[1].Output == results[0].Output) << "standard output differs";
        EXPECT_TRUE(outputs[1] == outputs[0]) << "the output file differs";
        EXPECT_TRUE(std::filesystem::is_empty(FFolder / "runs")) << "a run was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TWindowsMatchTest,
    ::testing::Values(
        TMatchCase{"NewFileIgnoringCase", TDestination::dsNewFile, false},
        TMatchCase{"NewFileCaseSensitive", TDestination::dsNewFile, true},
        TMatchCase{"ReplacedFileIgnoringCase", TDestination::dsExistingFile, false},
        TMatchCase{"ReplacedFileCaseSensitive", TDestination::dsExistingFile, true},
        TMatchCase{"AppendIgnoringCase", TDestination::dsAppendToFile, false},
        TMatchCase{"AppendCaseSensitive", TDestination::dsAppendToFile, true},
        TMatchCase{"StandardOutputIgnoringCase", TDestination::dsStandardOutput, false},
        TMatchCase{"StandardOutputCaseSensitive", TDestination::dsStandardOutput, true}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
