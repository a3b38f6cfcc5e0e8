// The deduplication job end to end on real files: its notifications, its output, Progress, the
// abort in every phase and the failures of input and output.

#include "job/unJobRunner.h"
#include "system/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

// Runs whole deduplication jobs on real files in a test folder and compares the notifications, the
// progress values and the bytes of the output. A test writes its inputs with Input, hands a setup
// to Run and then reads the file at Out. Run also checks how the job ended and on which thread its
// handlers ran, so those rules hold for each test that goes through it. Tests of failing handlers
// and failing deliveries use RunOnWorker instead, which sets up a TWexlin itself and returns the
// events alone.
class TWexlinRun : public TFileTest {
protected:
    std::string Input(const std::string& name, std::string_view bytes) {
        const std::string path = Folder.Path(name);
        WriteBytes(path, bytes);
        return path;
    }

    // The three checks do not stop the test, so after a broken ending the caller still gets the
    // run and its own comparisons report too.
    TJobRun Run(TJobSetup setup) {
        TJobRun run = RunJob(setup);
        EXPECT_TRUE(run.Ended) << "the job deletes itself after its final notification";
        EXPECT_TRUE(run.AllOnFrontEnd) << "every handler runs on the front end's thread";
        EXPECT_FALSE(run.LateCall) << "nothing comes after the final notification";
        return run;
    }

    std::string Out() const { return Folder.Path("out.txt"); }
};

using TEvents = std::vector<std::string>;

// Six lines are loaded, the unbroken "kiwi" included, so the writing maximum is 6 - 1 = 5. Four
// are unique, so 6 - 4 = 2 are reported as removed. The six progress values line up with the six
// notifications: at Sorting it still shows the 2 loaded files, at the end the 6 lines.
TEST_F(TWexlinRun, FullRunRaisesExactlySixNotifications) {
    const std::string a = Input("a.txt", "pear\r\napple\nfig\npear\n");
    const std::string b = Input("b.txt", "apple\r\nkiwi");
    const TJobRun run = Run({{a, b}, Out()});
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(2), Sorting, Writing, Max(5), Finished(2)}));
    EXPECT_EQ(run.Progress, (std::vector<std::int64_t>{0, 0, 2, 0, 0, 6}))
        << "files done while loading, 0 while sorting, lines handled while writing";
    EXPECT_EQ(ReadBytes(Out()), "apple\r\nfig\r\nkiwi\r\npear\r\n");
}

// Beside the files, loading counts bytes: each input's size, also where it is read only in
// part or not at all, so the count ends where it was headed.
TEST_F(TWexlinRun, LoadingCountsBytesAndEachPhaseIsNamed) {
    const std::string a = Input("a.txt", "pear\r\napple\n");
    const std::string gone = Input("gone.txt", "12345");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "af" of "after" would belong to the escape. Loading stops at the 0x1A byte, so only "fig"
    // becomes a line.
    const std::string cut = Input("cut.txt", "fig\x1A"
                                             "after");
    const std::string b = Input("b.txt", "kiwi");
    TJobSetup setup{{a, gone, cut, b}, Out()};
    setup.ActAt = Max(4); // the sizes are taken: the file goes before its turn
    setup.Action = [&] { std::filesystem::remove(gone); };
    const TJobRun run = Run(setup);
    // The lines are pear, apple, fig and kiwi: four, all different, hence Max(3) and Finished(0).
    // The removed file adds no line but is still one of the four files in Max(4).
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(4), Sorting, Writing, Max(3), Finished(0)}));
    EXPECT_EQ(run.Phases, (std::vector<TRunPhase>{rpLoading, rpLoading, rpSorting, rpWriting,
                                                  rpWriting, rpWriting}));
    // The sizes add up to 30. The 5 bytes of the removed file and the bytes after the marker in
    // the cut one count as loaded, or the count would stop short of its total.
    EXPECT_EQ(run.BytesToLoad, 12 + 5 + 9 + 4);
    EXPECT_EQ(run.LoadedBytes, run.BytesToLoad);
}

// With nothing loaded the run ends with NoLines in place of Finished, and the output file is not
// even created.
TEST_F(TWexlinRun, NoInputFiles) {
    const TJobRun run = Run({{}, Out()});
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(0), NoLines}));
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(TWexlinRun, OnlyUnreadableOrEmptyFiles) {
    WriteBytes(Out(), "old\r\n");
    // Five ways to give no line: a missing file, a folder, a file of no bytes, a file whose first
    // byte is the end marker, and a path in a missing folder.
    const std::vector<std::string> inputs = {Folder.Path("missing.txt"), Folder.Root(),
                                             Input("empty.txt", ""),
                                             Input("marker.txt", "\x1A"
                                                                 "hidden\n"),
                                             Folder.Path("no-folder/x.txt")};
    const TJobRun run = Run({inputs, Out()});
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(5), NoLines}));
    EXPECT_EQ(run.Progress.back(), 5) << "every file counts as done";
    EXPECT_EQ(ReadBytes(Out()), "old\r\n") << "the output is not touched";
}

TEST_F(TWexlinRun, UnreadableFileAmongReadableIsPassedOver) {
    const std::string held = Input("held.txt", "held\n");
    TTextLineFile writer; // another writer holds it: reading it fails with a sharing conflict
    writer.OpenAppend(held);
    const TJobRun run = Run({{Input("a.txt", "b\na\n"), Folder.Path("missing.txt"), held,
                              UnreadableFile, Input("c.txt", "c\n")},
                             Out()});
    // The writer has to stay open until the run is over; closed earlier, "held" would be loaded as
    // a fourth line and the expected Max(2) would no longer fit.
    writer.Close();
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(5), Sorting, Writing, Max(2), Finished(0)}));
    EXPECT_EQ(ReadBytes(Out()), "a\r\nb\r\nc\r\n");
}

// One empty line is still a loaded line, unlike an empty file: the run goes through all phases,
// replaces the old content with nothing and counts the line as removed.
TEST_F(TWexlinRun, SingleEmptyLineCreatesEmptyOutput) {
    WriteBytes(Out(), "old content\r\n");
    const TJobRun run = Run({{Input("a.txt", "\r\n")}, Out()});
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(1), Sorting, Writing, Max(0), Finished(1)}));
    EXPECT_EQ(ReadBytes(Out()), "");
}

TEST_F(TWexlinRun, SingleLine) {
    const TJobRun run = Run({{Input("a.txt", "only")}, Out()});
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(1), Sorting, Writing, Max(0), Finished(0)}));
    EXPECT_EQ(run.Progress.back(), 1);
    EXPECT_EQ(ReadBytes(Out()), "only\r\n");
}

TEST_F(TWexlinRun, CopiesOfOneLineAreWrittenOnce) {
    std::string bytes;
    for (int i = 0; i < 50; ++i) {
        // The two kinds of line break alternate, so the copies are equal only if the break is no
        // part of the line. Of 50 lines one is written and 49 are removed.
        bytes += i % 2 == 0 ? "same\r\n" : "same\n";
    }
    const TJobRun run = Run({{Input("a.txt", bytes)}, Out()});
    EXPECT_EQ(run.Events.back(), Finished(49));
    EXPECT_EQ(ReadBytes(Out()), "same\r\n");
}

TEST_F(TWexlinRun, EmptyLinesAreNeverWrittenAndCountAsRemoved) {
    const TJobRun run = Run({{Input("a.txt", "\n\nb\n\r\n\ra\n\n")}, Out()});
    EXPECT_EQ(run.Events.back(), Finished(4)) << "four of the six lines are empty";
    EXPECT_EQ(ReadBytes(Out()), "a\r\nb\r\n");
}

class TWexlinLineCount : public TWexlinRun, public ::testing::WithParamInterface<int> {};

// Every line is loaded, in one file or spread over two, across the table's growth steps.
TEST_P(TWexlinLineCount, EveryLineLoadedAndWritten) {
    const int count = GetParam();
    std::string expected;
    std::string first;
    std::string second;
    char line[16];
    for (int i = 0; i < count; ++i) {
        // Zero padding to six digits makes text order the same as number order, so the expected
        // output can be built by counting up, without sorting.
        std::snprintf(line, sizeof line, "%06d", i);
        expected += std::string(line) + "\r\n";
    }
    // The input runs from the highest number down, so a run that failed to sort would show. Every
    // third number goes to the first file: for 20000 lines that is 6667 there and 13333 in the
    // second.
    for (int i = count - 1; i >= 0; --i) {
        std::snprintf(line, sizeof line, "%06d", i);
        (i % 3 == 0 ? first : second) += std::string(line) + "\n";
    }
    const TJobRun run = Run({{Input("a.txt", first), Input("b.txt", second)}, Out()});
    EXPECT_EQ(run.Events,
              (TEvents{Loading, Max(2), Sorting, Writing, Max(count - 1), Finished(0)}));
    EXPECT_EQ(run.Progress.back(), count);
    // Compared as a plain truth value, so that a mismatch does not print both texts, each of
    // 160000 bytes or more.
    EXPECT_TRUE(ReadBytes(Out()) == expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, TWexlinLineCount, ::testing::Values(20000, 20001, 40000));

TEST_F(TWexlinRun, OverwriteReplacesContent) {
    // The old content is longer than the six new bytes, so a file written over but not cut would
    // show its old tail.
    WriteBytes(Out(), "old\r\nlines\r\nthat are long enough\r\n");
    Run({{Input("a.txt", "b\na\n")}, Out()});
    EXPECT_EQ(ReadBytes(Out()), "a\r\nb\r\n");
}

TEST_F(TWexlinRun, AppendAddsAfterOldContentWithoutComparingIt) {
    WriteBytes(Out(), "b\r\nold\r\n");
    // Only the three loaded lines count: "b" is there twice, so one is removed. The "b" already in
    // the output neither keeps the new one out nor adds to the count.
    const TJobRun run = Run({{Input("a.txt", "b\na\nb\n")}, Out(), omAppend});
    EXPECT_EQ(run.Events.back(), Finished(1));
    EXPECT_EQ(ReadBytes(Out()), "b\r\nold\r\na\r\nb\r\n");
}

// No break is put in between, so the first appended line joins the unfinished one: "old" and "x"
// become "oldx".
TEST_F(TWexlinRun, AppendToFileWithoutTrailingBreakContinuesItsLastLine) {
    WriteBytes(Out(), "old");
    Run({{Input("a.txt", "x\ny\n")}, Out(), omAppend});
    EXPECT_EQ(ReadBytes(Out()), "oldx\r\ny\r\n");
}

// Since reading stops at this marker, lines appended behind it would be lost to the next reader;
// it goes before the new line is written.
TEST_F(TWexlinRun, AppendCutsTrailingMarker) {
    WriteBytes(Out(), "old\r\n\x1A");
    Run({{Input("a.txt", "x\n")}, Out(), omAppend});
    EXPECT_EQ(ReadBytes(Out()), "old\r\nx\r\n");
}

TEST_F(TWexlinRun, AppendWithoutOutputFileCreatesIt) {
    Run({{Input("a.txt", "x\n")}, Out(), omAppend});
    EXPECT_EQ(ReadBytes(Out()), "x\r\n");
}

TEST_F(TWexlinRun, InputThatIsAlsoOutput) {
    const std::string self = Input("self.txt", "b\na\nb\n");
    Run({{self}, self});
    EXPECT_EQ(ReadBytes(self), "a\r\nb\r\n") << "overwrite: replaced by its own unique lines";
    // This builds on the run before: the file now holds a and b, which are loaded in full before
    // the same two lines are added behind them.
    Run({{self}, self, omAppend});
    EXPECT_EQ(ReadBytes(self), "a\r\nb\r\na\r\nb\r\n") << "append: added after its content";
}

// A path given twice is loaded twice: four lines, a maximum of 3, and two of them removed as
// copies.
TEST_F(TWexlinRun, SamePathTwice) {
    const std::string a = Input("a.txt", "y\nx\n");
    const TJobRun run = Run({{a, a}, Out()});
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(2), Sorting, Writing, Max(3), Finished(2)}));
    EXPECT_EQ(ReadBytes(Out()), "x\r\ny\r\n");
}

// Of the spellings of one line the code-unit order puts first is written; letters outside
// ASCII keep their case apart.
TEST_F(TWexlinRun, IgnoringCaseWritesFirstSpelling) {
    // Ignoring case, three spellings of apple and two of banana leave one each, so 2 + 1 = 3 of
    // the eight lines are removed. The bracket, 0x5B, lies between the capital and the small
    // letters: its place after Banana shows that letters compare as capitals, for as small ones
    // they would come after it.
    const std::string a = Input("a.txt", "apple\nBanana\nApple\n\xE4\n\xC4\nbanana\nAPPLE\n[\n");
    TJobSetup setup{{a}, Out()};
    setup.CaseSensitive = false;
    const TJobRun run = Run(setup);
    EXPECT_EQ(run.Events.back(), Finished(3));
    EXPECT_EQ(ReadBytes(Out()), "APPLE\r\nBanana\r\n[\r\n\xC4\r\n\xE4\r\n");
    setup.CaseSensitive = true;
    Run(setup);
    EXPECT_EQ(ReadBytes(Out()),
              "APPLE\r\nApple\r\nBanana\r\n[\r\napple\r\nbanana\r\n\xC4\r\n\xE4\r\n");
}

struct TAbortCase {
    // Becomes the last part of the test's name, which may hold only letters, digits and
    // underscores.
    std::string Name;
    // The notification at which the abort is asked for, compared as its text.
    std::string AbortAt;
    std::vector<std::string> Events; // for three input lines "c", "a", "b" in one file
    std::string Output;              // the output file, which held "old\r\n"
};

// GoogleTest finds this by its name and the argument's type, and so shows a failing case by its
// name instead of its raw bytes.
void PrintTo(const TAbortCase& c, std::ostream* out) {
    *out << c.Name;
}

class TWexlinAbort : public TWexlinRun, public ::testing::WithParamInterface<TAbortCase> {};

TEST_P(TWexlinAbort, EndsWithItsFinalNotification) {
    const auto& c = GetParam();
    WriteBytes(Out(), "old\r\n");
    // Two files with four lines in all, which gives the Max(2) of loading and the Max(3) of
    // writing in the cases.
    TJobSetup setup{{Input("a.txt", "c\na\nb\n"), Input("b.txt", "d\n")}, Out()};
    setup.AbortAt = c.AbortAt;
    const TJobRun run = Run(setup);
    EXPECT_EQ(run.Events, c.Events);
    EXPECT_EQ(ReadBytes(Out()), c.Output);
}

// An abort takes effect at a later check, not at once: asked for at Loading, Max(2) still comes,
// and asked for at Sorting, Writing is still announced but its maximum is not. Each case ends with
// Finished(0) and the old output, even when the writing maximum was already told.
INSTANTIATE_TEST_SUITE_P(
    Phases, TWexlinAbort,
    ::testing::Values(
        TAbortCase{"Loading", Loading, {Loading, Max(2), Finished(0)}, "old\r\n"},
        TAbortCase{"LoadingMaximum", Max(2), {Loading, Max(2), Finished(0)}, "old\r\n"},
        TAbortCase{"Sorting", Sorting, {Loading, Max(2), Sorting, Writing, Finished(0)}, "old\r\n"},
        TAbortCase{"Writing", Writing, {Loading, Max(2), Sorting, Writing, Finished(0)}, "old\r\n"},
        TAbortCase{"WritingMaximum",
                   Max(3),
                   {Loading, Max(2), Sorting, Writing, Max(3), Finished(0)},
                   "old\r\n"}),
    [](const auto& testInfo) { return testInfo.param.Name; });

TEST_F(TWexlinRun, AbortWhileWritingInAppendModeKeepsContent) {
    WriteBytes(Out(), "old\r\n");
    TJobSetup setup{{Input("a.txt", "c\na\nb\n")}, Out(), omAppend};
    setup.AbortAt = Max(2);
    const TJobRun run = Run(setup);
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(ReadBytes(Out()), "old\r\n");
}

// An output that can never be written is told before anything is loaded.
TEST_F(TWexlinRun, OutputThatCannotBeOpened) {
    for (const std::string& output : {Folder.Path("no-folder/out.txt"), Folder.Root()}) {
        for (const TOutputMode mode : {omOverwrite, omAppend}) {
            SCOPED_TRACE(output + (mode == omAppend ? " append" : " overwrite"));
            const TJobRun run = Run({{Input("a.txt", "x\n")}, output, mode});
            // Not even Loading is raised, so the output is tried before the first input is read.
            // The loop covers a path in a missing folder and a path that is itself a folder.
            EXPECT_EQ(run.Events, (TEvents{OutputFailed}));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Folder.Path("no-folder")));
}

TEST_F(TWexlinRun, OutputHeldByAnotherWriter) {
    WriteBytes(Out(), "held\r\n");
    TTextLineFile writer;
    writer.OpenAppend(Out());
    const TJobRun run = Run({{Input("a.txt", "x\n")}, Out()});
    writer.Close();
    // Only the last notification is checked, which leaves open how far the run gets before the
    // conflict is met.
    EXPECT_EQ(run.Events.back(), OutputFailed);
    EXPECT_EQ(ReadBytes(Out()), "held\r\n");
}

#if !defined(_WIN32)
TEST_F(TWexlinRun, OutputOnFullDisk) {
    // This device opens like a file but fails every write for lack of space, so the failure comes
    // only after the whole writing phase was announced.
    const TJobRun run = Run({{Input("a.txt", "x\ny\n")}, "/dev/full"});
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(1), Sorting, Writing, Max(1), OutputFailed}));
}
#endif

// Runs a job without a synchronizer: the notifications run on the worker itself, in order.
// A handler may throw, as a failure outside the file work would.
TEvents RunOnWorker(TJobSetup setup, const std::string& throwAt,
                    const std::function<void()>& failure,
                    TThread::TSynchronizer synchronizer = {}) {
    TEvents events;
    // The events are added on the worker and read on the test's thread, so both sides take this
    // lock.
    std::mutex lock;
    auto job = std::make_unique<TWexlin>();
    // Just the inputs and the output path are taken from the setup; its other fields, such as the
    // output mode, have no effect here.
    job->InputFiles = setup.Inputs;
    job->OutputFile = setup.Output;
    job->SetSynchronizer(std::move(synchronizer));
    const auto add = [&](std::string event) {
        {
            const std::lock_guard hold(lock);
            // The event is recorded before the failure is thrown, so the list also shows the
            // notification whose handler failed.
            events.push_back(event);
        }
        if (event == throwAt) {
            failure();
        }
    };
    job->OnStatus = [&](TWexlin&, const std::string& text) { add("status:" + text); };
    job->OnMaxProgress = [&](TWexlin&, std::int64_t value) { add(Max(value)); };
    job->OnFinished = [&](TWexlin&, std::int64_t value) { add(Finished(value)); };
    job->OnError = [&](TWexlin&, const std::string& text) { add("error:" + text); };
    job->SetFreeOnTerminate(true);
    job->Start();
    // The started job deletes itself and may already be gone; release only gives up the pointer
    // without touching the object. Letting the unique_ptr keep it would delete the job twice.
    static_cast<void>(job.release());
    // The handlers refer to this function's local variables, so it must not return while the
    // worker still runs.
    EXPECT_TRUE(TThread::WaitForAll(std::chrono::seconds(60)));
    const std::lock_guard hold(lock);
    return events;
}

TEST_F(TWexlinRun, WithoutSynchronizerNotificationsStillComeInOrder) {
    const TEvents events = RunOnWorker({{Input("a.txt", "b\na\na\n")}, Out()}, "", [] {});
    EXPECT_EQ(events, (TEvents{Loading, Max(1), Sorting, Writing, Max(2), Finished(1)}));
    EXPECT_EQ(ReadBytes(Out()), "a\r\nb\r\n");
}

// A failure outside the guarded file work still ends the run with its final notification.
TEST_F(TWexlinRun, FailureOutsideFileWorkEndsWithError) {
    const std::string a = Input("a.txt", "b\na\n");
    // Out of memory has its own message, while another exception gets a general one that leaves
    // out its text, here "handler". In both runs the error is the last event, and the phases after
    // it are not announced.
    EXPECT_EQ(RunOnWorker({{a}, Out()}, Sorting, [] { throw std::bad_alloc(); }),
              (TEvents{Loading, Max(1), Sorting, "error:Out of memory."}));
    EXPECT_EQ(RunOnWorker({{a}, Out()}, Loading, [] { throw std::runtime_error("handler"); }),
              (TEvents{Loading, "error:Unexpected failure."}));
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

// A final notification whose delivery fails before its handler runs (the front end's queue out
// of memory) is followed by one more, so the front end still learns that the run is over; a
// final notification whose handler ran is never followed by another.
TEST_F(TWexlinRun, FailedDeliveryOfTheFinalNotificationIsFollowedByOneMore) {
    const std::string a = Input("a.txt", "b\na\na\n");
    // The sixth delivery is the final notification. The count starts at 1, so 0 matches no
    // delivery and stands for a run in which none fails.
    for (const int failingCall : {6, 0}) {
        int calls = 0;
        const TEvents events = RunOnWorker(
            {{a}, Out()}, "", [] {},
            [&calls, failingCall](const std::function<void()>& call) {
                // Thrown before the call runs, so Finished is never recorded and the error
                // delivered as the seventh call takes its place. Both runs therefore record six
                // events.
                if (++calls == failingCall) {
                    throw std::bad_alloc();
                }
                call();
            });
        const std::string final = failingCall == 6 ? "error:Out of memory." : Finished(1);
        EXPECT_EQ(events, (TEvents{Loading, Max(1), Sorting, Writing, Max(2), final}))
            << "delivery " << failingCall << " failing";
    }
}

// The empty output path names standard output, in either mode; here a real pipe.
TEST_F(TWexlinRun, EmptyOutputPathWritesStandardOutput) {
    for (const TOutputMode mode : {omOverwrite, omAppend}) {
        TTestPipe pipe;
        TJobRun run;
        {
            // The inner block puts the real standard output back before any check can print, as a
            // failure message would otherwise land in the pipe.
            const TStandardRedirect redirect(TStandard::Output, pipe.WriteEnd());
            run = Run({{Input("a.txt", "b\na\nb\n")}, "", mode});
        }
        // Reading a pipe to its end finishes only once no write end is open, so this one has to be
        // closed first. The six bytes fit into the pipe's buffer, so the job can end before anyone
        // reads.
        pipe.CloseWriteEnd();
        EXPECT_EQ(run.Events.back(), Finished(1));
        EXPECT_EQ(pipe.ReadAll(), "a\r\nb\r\n");
    }
}

// A window program normally has no standard output at all.
TEST_F(TWexlinRun, EmptyOutputPathWithoutStandardOutputFails) {
    // Declared outside the block so that the check runs, and can print, after standard output is
    // back.
    TJobRun run;
    {
        const TNoStandardOutput none;
        run = Run({{Input("a.txt", "x\n")}, ""});
    }
    EXPECT_EQ(run.Events, (TEvents{OutputFailed}));
}

} // namespace
