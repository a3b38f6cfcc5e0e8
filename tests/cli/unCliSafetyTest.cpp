// The user's list merged in place (it is an input and the output) under what a real system does
// to a run: a memory limit, a file size limit, another program's lock, signals while writing,
// FIFOs and endless devices. The list is always either what it was or the whole merge, and the
// tool says which.

#include "unCliFixture.h"

#include <algorithm>
#include <thread>
#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

const std::string Report = "loading file(s)...\nsorting line(s)...\nwriting unique line(s)...\n";

// A file's name used as a folder: POSIX systems say what is wrong with it, Windows that the path
// was not found.
#if defined(_WIN32)
const std::string NotAFolderText = "No such file or directory";
#else
const std::string NotAFolderText = "Not a directory";
#endif

class TCliSafetyTest : public TCliTest {
protected:
    void SetUp() override {
        TCliTest::SetUp();
        WriteFile("new.txt", "new\n");
    }

    // The tool merging the list in place, started by a shell that first runs setup (a ulimit).
    TChildResult RunInPlace(const std::string& setup) {
        TChildProcess child("/bin/sh", {"-c", setup + "; exec \"$0\" \"$@\"", ToolPath(), "-o",
                                        PathOf("list.txt"), PathOf("list.txt"), PathOf("new.txt")});
        return child.Finish();
    }
};

TEST_F(TCliSafetyTest, ListMergedInPlace) {
    WriteFile("list.txt", "b\r\na\r\nnew\r\n");
    const TChildResult result =
        Run({"-o", PathOf("list.txt"), PathOf("list.txt"), PathOf("new.txt")});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Errors, Report + "1 Duplicate(s) removed\n");
    EXPECT_EQ(ReadFile("list.txt"), "a\r\nb\r\nnew\r\n");
}

#if !defined(_WIN32)
// Under a limit on the address space, a list that does not fit in what the system gives goes to
// the disk and is merged whole. A limit that leaves no room for a line at all ends the run with
// its message, and the list is untouched.
TEST_F(TCliSafetyTest, MemoryLimitKeepsTheListWholeOrUntouched) {
    if (AddressSpaceIsShadowed) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
    }
    // The records of 8 million lines alone take 122 MiB, above the limit; the rest of the limit
    // leaves the threads, their stacks and the runs' buffers room to spare, so that a busy
    // machine, which lets the read-ahead run further, does not tip the run into failing.
    const std::size_t count = 8000000;
    WriteList("list.txt", count);
    TChildResult result = RunInPlace("ulimit -v 120000");
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    const std::string merged = ReadFile("list.txt");
    ASSERT_EQ(merged.size(), count * 10 + 5);
    char line[16];
    for (const std::size_t i : {std::size_t{0}, count / 3, count - 1}) {
        std::snprintf(line, sizeof line, "%08zu\r\n", i);
        EXPECT_EQ(merged.compare(i * 10, 10, line), 0) << "line " << i;
    }
    EXPECT_EQ(merged.substr(count * 10), "new\r\n");

    // A line that does not fit into what the limit leaves, even with everything else on the
    // disk.
    const std::string tooLong = "b\r\n" + std::string(40000000, 'y') + "\r\na\r\n";
    WriteFile("list.txt", tooLong);
    result = RunInPlace("ulimit -v 60000");
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_TRUE(result.Errors.ends_with("Out of memory.\n")) << result.Errors;
    EXPECT_TRUE(ReadFile("list.txt") == tooLong);
}

// A file size limit below the merged list's size arrives as a full disk: the tool is not killed
// by the signal for it, says it failed and why, and the list stays whole.
TEST_F(TCliSafetyTest, FileSizeLimitKeepsTheList) {
    WriteList("list.txt", 20000);
    const std::string before = ReadFile("list.txt");
    const TChildResult result = RunInPlace("ulimit -f 64");
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, Report + "wexlin-cli: " + PathOf("list.txt") +
                                 ": File too large\nUnable to open output file.\n");
    EXPECT_TRUE(ReadFile("list.txt") == before);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"list.txt", "new.txt"}));
}

// Another program holds the list locked for writing: it cannot be read, so it is not replaced.
TEST_F(TCliSafetyTest, LockedListIsNotReplaced) {
    WriteFile("list.txt", "b\r\na\r\n");
    const int handle = ::open(PathOf("list.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(::flock(handle, LOCK_EX), 0);
    const TChildResult result =
        Run({"-o", PathOf("list.txt"), PathOf("list.txt"), PathOf("new.txt")});
    ::close(handle);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, "loading file(s)...\nwexlin-cli: " + PathOf("list.txt") +
                                 ": in use by another program\nUnable to read output file.\n");
    EXPECT_EQ(ReadFile("list.txt"), "b\r\na\r\n");
}
#endif

// A master list gathered from the wild with the byte 0x1A inside it: merged in place, its lines
// after the byte would be lost, so it is not rewritten at all, and the tool says where its text
// ends. Appended to, it keeps today's rule (the lines go after its end) and the tool says that
// they follow the byte.
TEST_F(TCliSafetyTest, ListWithEndOfTextByteInside) {
    const std::string list = "b\r\na\r\npass\x1Aword\r\n" + std::string(150, 'x') + "\r\n";
    const std::string name = PathOf("list.txt");
    WriteFile("list.txt", list);
    const TChildResult merged = Run({"-o", name, name, PathOf("new.txt")});
    EXPECT_EQ(merged.ExitStatus, 1);
    EXPECT_EQ(merged.Errors, "loading file(s)...\nwexlin-cli: " + name +
                                 ": its text ends at an end-of-text byte (0x1A) at offset 10 with "
                                 "158 bytes after it, so the list was not read whole and is left "
                                 "as it is\nUnable to read output file.\n");
    EXPECT_TRUE(ReadFile("list.txt") == list);
    const TChildResult appended = Run({"-a", "-o", name, name, PathOf("new.txt")});
    EXPECT_EQ(appended.ExitStatus, 3);
    EXPECT_EQ(appended.Errors, Report + "wexlin-cli: " + name +
                                   ": the text ends at an end-of-text byte (0x1A) at offset 10; "
                                   "158 bytes after it were not read\nwexlin-cli: " +
                                   name +
                                   ": the appended lines follow an end-of-text byte (0x1A) at "
                                   "offset 10, so readers that stop there will not see them\n"
                                   "0 Duplicate(s) removed\n");
    EXPECT_TRUE(ReadFile("list.txt") == list + "a\r\nb\r\nnew\r\npass\r\n");
}

// Any other input whose text ends at the byte 0x1A with bytes after it gives its lines up to the
// byte, by the text rules; the tool names it, the byte's offset and what was not read, and ends
// with status 3, as for an input passed over.
TEST_F(TCliSafetyTest, InputCutShortByEndOfTextByteIsTold) {
    WriteFile("cut.txt", "b\n\x1A"
                         "a\nc\n");
    const TChildResult result =
        Run({"-o", PathOf("out.txt"), PathOf("cut.txt"), PathOf("new.txt")});
    EXPECT_EQ(result.ExitStatus, 3);
    EXPECT_EQ(result.Errors, Report + "wexlin-cli: " + PathOf("cut.txt") +
                                 ": the text ends at an end-of-text byte (0x1A) at offset 2; 4 "
                                 "bytes after it were not read\n0 Duplicate(s) removed\n");
    EXPECT_EQ(ReadFile("out.txt"), "b\r\nnew\r\n");
}

// Appending to a list whose text ends at a marker before its last bytes: the lines follow the
// marker, as the text rules say, where readers of the list stop. The tool says so and ends with
// status 3; a marker among the last bytes is cut off as always, and the lines are then read.
TEST_F(TCliSafetyTest, AppendBehindEndOfTextByteIsTold) {
    struct TCase {
        const char* Name;
        std::string List;
        int ExitStatus;
        std::string Notice;
    };
    const std::string tail(200, 'x');
    const std::vector<TCase> cases{
        {"before the tail", "old\r\n\x1A" + tail + "\r\n", 3,
         "the appended lines follow an end-of-text byte (0x1A) at offset 5, so readers that "
         "stop there will not see them"},
        {"in the tail", "old\r\n" + tail + "\r\n\x1A", 0, ""},
        {"none", "old\r\n" + tail + "\r\n", 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile("list.txt", c.List);
        WriteFile("add.txt", "b\r\na\r\n");
        const TChildResult result = Run({"-a", "-o", PathOf("list.txt"), PathOf("add.txt")});
        EXPECT_EQ(result.ExitStatus, c.ExitStatus);
        EXPECT_EQ(result.Errors, Report +
                                     (c.Notice.empty() ? ""
                                                       : "wexlin-cli: " + PathOf("list.txt") +
                                                             ": " + c.Notice + "\n") +
                                     "0 Duplicate(s) removed\n");
        const std::string kept =
            c.List.back() == '\x1A' ? c.List.substr(0, c.List.size() - 1) : c.List;
        EXPECT_TRUE(ReadFile("list.txt") == kept + "a\r\nb\r\n");
        EXPECT_EQ(ReadFile("add.txt"), "b\r\na\r\n");
    }
}

TEST_F(TCliSafetyTest, SkippedInputsAreNamedAndTheStatusIsThree) {
    WriteFile("list.txt", "b\n");
    const TChildResult result = Run(
        {"-o", PathOf("out.txt"), PathOf("missing.txt"), PathOf("list.txt"), PathOf("list.txt/x")});
    EXPECT_EQ(result.ExitStatus, 3);
    EXPECT_EQ(result.Errors, "loading file(s)...\nsorting line(s)...\nwriting unique line(s)...\n"
                             "wexlin-cli: skipped " +
                                 PathOf("missing.txt") +
                                 ": No such file or directory\n"
                                 "wexlin-cli: skipped " +
                                 PathOf("list.txt/x") + ": " + NotAFolderText +
                                 "\n"
                                 "0 Duplicate(s) removed\n");
    EXPECT_EQ(ReadFile("out.txt"), "b\r\n");
}

// A budget far below the list sends it to sorted runs in the temporary folder: the same bytes
// as a run in memory, and nothing left in the folder.
TEST_F(TCliSafetyTest, ListBeyondTheMemoryBudgetGivesTheSameOutput) {
    WriteList("list.txt", 50000);
    std::filesystem::create_directory(FFolder / "runs");
    for (const bool caseSensitive : {false, true}) {
        // Both spellings of the options: apart in the one mode, bundled in the other.
        std::vector<std::string> spilled =
            caseSensitive
                ? std::vector<std::string>{"-cm64k", "--temporary-directory=" + PathOf("runs")}
                : std::vector<std::string>{"-m", "64K", "-T", PathOf("runs")};
        spilled.insert(spilled.end(), {"-o", PathOf("spilled.txt"), PathOf("list.txt")});
        std::vector<std::string> inMemory{"-o", PathOf("in-memory.txt"), PathOf("list.txt")};
        if (caseSensitive) {
            inMemory.push_back("-c");
        }
        const TChildResult result = Run(spilled);
        EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
        EXPECT_EQ(Run(inMemory).ExitStatus, 0);
        EXPECT_TRUE(ReadFile("spilled.txt") == ReadFile("in-memory.txt"));
        EXPECT_TRUE(std::filesystem::is_empty(FFolder / "runs"));
    }
}

#if defined(_WIN32)
// Another program has the list open for writing: it cannot be read, so it is not replaced.
TEST_F(TCliSafetyTest, ListOpenForWritingElsewhereIsNotReplaced) {
    WriteFile("list.txt", "b\r\na\r\n");
    const std::filesystem::path list = FFolder / "list.txt";
    const HANDLE handle =
        ::CreateFileW(list.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const TChildResult result =
        Run({"-o", PathOf("list.txt"), PathOf("list.txt"), PathOf("new.txt")});
    ::CloseHandle(handle);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, "loading file(s)...\nwexlin-cli: " + PathOf("list.txt") +
                                 ": in use by another program\nUnable to read output file.\n");
    EXPECT_EQ(ReadFile("list.txt"), "b\r\na\r\n");
}
#else
// Signals, FIFOs and endless devices are POSIX matters.
class TSignalWhileWritingTest : public TCliSafetyTest, public ::testing::WithParamInterface<int> {};

// A signal that meets the run while it writes the list, whether the tool handles it or dies of
// it: the list is what it was or the whole merge, and no file of the run is left beside it. A
// tool that handles it reports what is on the disk: aborted for the old list, finished for the
// merge (the signal came as the merge took the list's place).
TEST_P(TSignalWhileWritingTest, ListIsOldOrWhole) {
    const std::size_t count = 1000000;
    WriteList("list.txt", count);
    const std::string before = ReadFile("list.txt");
    TChildProcess child(ToolPath(),
                        {"-o", PathOf("list.txt"), PathOf("list.txt"), PathOf("new.txt")});
    ASSERT_TRUE(child.WaitForErrors("writing unique line(s)...\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    child.Signal(GetParam());
    const TChildResult result = child.Finish();
    const std::string after = ReadFile("list.txt");
    if (after == before) {
        EXPECT_NE(result.ExitStatus, 0) << "a list left as it was is no success";
        if (GetParam() != SIGKILL) {
            EXPECT_EQ(result.ExitStatus, 130);
            EXPECT_TRUE(result.Errors.ends_with("Aborted by user\n")) << result.Errors;
        }
    } else {
        EXPECT_EQ(after.size(), before.size() + 5) << "the whole merge, with the new line";
        if (GetParam() != SIGKILL) {
            EXPECT_EQ(result.ExitStatus, 0) << "the merge is in place: the run finished";
            EXPECT_TRUE(result.Errors.ends_with("1 Duplicate(s) removed\n")) << result.Errors;
        }
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"list.txt", "new.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, TSignalWhileWritingTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL));

struct TWaitCase {
    const char* Name;
    std::vector<std::string> Args; // "FIFO" stands for a FIFO in the test's folder
    std::string Errors;
};

class TAbortWaitTest : public TCliTest, public ::testing::WithParamInterface<TWaitCase> {};

// An input or output that would keep the run waiting for good: the first Ctrl+C ends the run.
TEST_P(TAbortWaitTest, FirstInterruptEndsTheRun) {
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    WriteFile("in.txt", "a\n");
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().Args) {
        args.push_back(arg == "FIFO" ? PathOf("fifo") : arg == "IN" ? PathOf("in.txt") : arg);
    }
    TChildProcess child(ToolPath(), args);
    const std::string& errors = GetParam().Errors;
    ASSERT_TRUE(child.WaitForErrors(errors.substr(0, errors.find("aborting..."))));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.Signal(SIGINT);
    const auto result = child.FinishWithin(std::chrono::seconds(30));
    ASSERT_TRUE(result.has_value()) << "the run did not end";
    EXPECT_EQ(result->ExitStatus, 130);
    EXPECT_EQ(result->Errors, GetParam().Errors);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, TAbortWaitTest,
    ::testing::Values(TWaitCase{"FifoWithoutWriter",
                                {"-o", "-", "FIFO"},
                                "loading file(s)...\naborting...\nAborted by user\n"},
                      TWaitCase{"EndlessDevice",
                                {"-o", "-", "/dev/zero"},
                                "loading file(s)...\naborting...\nAborted by user\n"},
                      TWaitCase{"FifoOutputWithoutReader",
                                {"-o", "FIFO", "IN"},
                                Report + "aborting...\nAborted by user\n"},
                      TWaitCase{"FifoAppendWithoutReader",
                                {"-a", "-o", "FIFO", "IN"},
                                Report + "aborting...\nAborted by user\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Appending to something that cannot be looked back into (a FIFO, a pipe) adds the lines, as
// overwriting does.
// A marker in the text that a pipe brings ends it, and the bytes after it are told of, wherever
// the marker stands among the pipe's transfers: at the end of one the tool reads one transfer
// more to learn whether anything follows. Where standard input is named again, those bytes are
// the next read's.
TEST_F(TCliTest, PipeMarkerAtATransfersEndIsTold) {
    for (const std::size_t at : {std::size_t{126}, std::size_t{127}, std::size_t{128},
                                 std::size_t{255}, std::size_t{131071}}) {
        SCOPED_TRACE(at);
        std::string text;
        while (text.size() + 4 <= at) {
            text += "abc\n";
        }
        text.resize(at, 'z');
        const std::string input = text + "\x1A" + "after\n";
        WriteFile("m.bin", input);
        TChildProcess child("/bin/sh", {"-c", "cat \"$1\" | exec \"$0\" -o \"$2\" -", ToolPath(),
                                        PathOf("m.bin"), PathOf("out.txt")});
        const TChildResult result = child.Finish();
        EXPECT_EQ(result.ExitStatus, 3);
        const std::size_t after =
            std::min<std::size_t>(input.size() - at - 1, 128 - (at + 1) % 128);
        // The repeats of "abc" are left out; the last line is the "z"s.
        const std::size_t removed = at / 4 - 1;
        EXPECT_EQ(result.Errors, Report + "wexlin-cli: -: the text ends at an end-of-text byte " +
                                     "(0x1A) at offset " + std::to_string(at) + "; at least " +
                                     std::to_string(after) + " bytes after it were not read\n" +
                                     std::to_string(removed) + " Duplicate(s) removed\n");
        EXPECT_EQ(ReadFile("m.bin"), input);
    }
    // The marker last in the pipe: nothing follows it, nothing to tell.
    WriteFile("m.bin", std::string(127, 'a') + "\x1A");
    TChildProcess last("/bin/sh", {"-c", "cat \"$1\" | exec \"$0\" -o \"$2\" -", ToolPath(),
                                   PathOf("m.bin"), PathOf("out.txt")});
    const TChildResult ended = last.Finish();
    EXPECT_EQ(ended.ExitStatus, 0);
    EXPECT_EQ(ended.Errors, FinishedReport(0));
    EXPECT_EQ(ReadFile("out.txt"), std::string(127, 'a') + "\r\n");
    // Named twice: the second read takes what follows the marker.
    const TChildResult twice =
        Run({"-o", PathOf("out.txt"), "-", "-"}, std::string(127, 'a') + "\x1A" + "b\n");
    EXPECT_EQ(twice.ExitStatus, 0);
    EXPECT_EQ(twice.Errors, FinishedReport(0));
    EXPECT_EQ(ReadFile("out.txt"), std::string(127, 'a') + "\r\nb\r\n");
}

TEST_F(TCliTest, AppendToFifoAndPipe) {
    WriteFile("in.txt", "b\na\n");
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile("fifo"); });
    const TChildResult toFifo = Run({"-a", "-o", PathOf("fifo"), PathOf("in.txt")});
    reader.join();
    EXPECT_EQ(toFifo.ExitStatus, 0) << toFifo.Errors;
    EXPECT_EQ(received, "a\r\nb\r\n");
    const TChildResult toPipe = Run({"-a", "-o", "/dev/stdout", PathOf("in.txt")});
    EXPECT_EQ(toPipe.ExitStatus, 0) << toPipe.Errors;
    EXPECT_EQ(toPipe.Output, "a\r\nb\r\n");
}
#endif

} // namespace
