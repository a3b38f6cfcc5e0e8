// The job never loses a user's list: the output that is also an input is written only when it
// was read whole and has not changed since; a failure or an abort while writing leaves it as it
// was; a blocking input or output gives way to an abort; every input passed over is recorded.

#include "job/unJobRunner.h"
#include "system/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TEvents = std::vector<std::string>;

class TWexlinSafety : public TFileTest {
protected:
    void SetUp() override {
        List = Folder.Path("list.txt");
        WriteBytes(List, "b\r\na\r\n");
        New = Folder.Path("new.txt");
        WriteBytes(New, "c\n");
    }

    TJobRun Run(const TJobSetup& setup) {
        TJobRun run = RunJob(setup);
        EXPECT_TRUE(run.Ended);
        EXPECT_FALSE(run.LateCall);
        return run;
    }

    std::string List;
    std::string New;
};

// The list given as the output under another spelling is recognised as the same file: held by
// another writer, it cannot be read, and the run ends before anything is written.
TEST_F(TWexlinSafety, OutputThatCouldNotBeReadIsNotWritten) {
    std::vector<std::string> outputs = {List, Folder.Root() + "/./list.txt"};
#if !defined(_WIN32)
    std::filesystem::create_symlink(List, Folder.Path("link.txt"));
    outputs.push_back(Folder.Path("link.txt"));
#endif
    for (const std::string& output : outputs) {
        for (const TOutputMode mode : {omOverwrite, omAppend}) {
            SCOPED_TRACE(output + (mode == omAppend ? ", append" : ", overwrite"));
            TJobRun run;
            {
                TTextLineFile holder;
                holder.OpenAppend(List);
                run = Run({{List, New}, output, mode});
            }
            EXPECT_EQ(run.Events, (TEvents{Loading, Max(2), OutputUnread}));
            EXPECT_EQ(ReadBytes(List), "b\r\na\r\n");
        }
    }
}

#if !defined(_WIN32)
TEST_F(TWexlinSafety, OutputThatCannotBeReadForWantOfRightsIsNotWritten) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files without the right to";
    }
    std::filesystem::permissions(List, std::filesystem::perms::owner_write);
    const TJobRun run = Run({{List, New}, List});
    std::filesystem::permissions(List, std::filesystem::perms::owner_all);
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(2), OutputUnread}));
    EXPECT_EQ(ReadBytes(List), "b\r\na\r\n");
}
#endif

// Another run (or any program) put its own lines into the list while this run sorted: writing
// this run's lines over them would lose theirs.
TEST_F(TWexlinSafety, OutputChangedSinceItWasReadIsNotReplaced) {
    struct TChange {
        std::string Name;
        std::function<void(const std::string&, const std::string&)> Make;
    };
    const std::vector<TChange> changes = {
        {"rewritten",
         [](const std::string& list, const std::string&) { WriteBytes(list, "theirs\r\n"); }},
        {"replaced", [](const std::string& list, const std::string& other) {
             WriteBytes(other, "theirs\r\n");
             std::filesystem::rename(other, list);
         }}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.Name);
        WriteBytes(List, "b\r\na\r\n");
        TJobSetup setup{{List, New}, List};
        setup.ActAt = Sorting;
        setup.Action = [&] { change.Make(List, Folder.Path("other.txt")); };
        const TJobRun run = Run(setup);
        EXPECT_EQ(run.Events, (TEvents{Loading, Max(2), Sorting, Writing, OutputUnread}));
        EXPECT_EQ(ReadBytes(List), "theirs\r\n");
    }
}

#if !defined(_WIN32)
// Another program adds to the list, or writes it over and sets its time back, once the write
// phase has opened the output: the list as read is compared again right before the merge takes
// its place, so that program's lines are not lost. (Windows keeps other writers away from the
// list meanwhile.)
TEST_F(TWexlinSafety, OutputChangedWhileWritingIsNotReplaced) {
    struct TChange {
        std::string Name;
        std::function<void(const std::string&)> Make;
    };
    const std::vector<TChange> changes = {
        {"appended",
         [](const std::string& list) {
             std::ofstream(list, std::ios::binary | std::ios::app) << "NEW\r\n";
         }},
        {"same size and time", [](const std::string& list) {
             const auto modified = std::filesystem::last_write_time(list);
             std::ofstream(list, std::ios::binary | std::ios::in) << "z";
             std::filesystem::last_write_time(list, modified);
         }}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.Name);
        WriteBytes(List, "b\r\na\r\nd\r\n");
        TJobSetup setup{{List, New}, List};
        setup.ActAt = Max(3); // raised by the write phase once the output is open
        setup.Action = [&] { change.Make(List); };
        const std::string changed = [&] {
            const std::string kept = ReadBytes(List);
            change.Make(List);
            std::string bytes = ReadBytes(List);
            WriteBytes(List, kept);
            return bytes;
        }();
        const TJobRun run = Run(setup);
        EXPECT_EQ(run.Events, (TEvents{Loading, Max(2), Sorting, Writing, Max(3), OutputUnread}));
        EXPECT_EQ(run.Output.Trouble, otChanged);
        EXPECT_EQ(ReadBytes(List), changed);
        EXPECT_EQ(FolderEntries(Folder.Root()), (std::vector<std::string>{"list.txt", "new.txt"}));
    }
}
#endif

// In append mode a list whose text ends at a marker before its last bytes keeps today's rule:
// the lines go after its end, behind the marker, and the job says so; its bytes after the
// marker were not read, as for any input.
TEST_F(TWexlinSafety, AppendBehindAMarkerIsTold) {
    const std::string list = "b\r\n\x1A" + std::string(200, 'x') + "\r\n";
    WriteBytes(List, list);
    const TJobRun run = Run({{List, New}, List, omAppend});
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(ReadBytes(List), list + "b\r\nc\r\n");
    ASSERT_TRUE(run.AppendedBehindMarker.has_value());
    EXPECT_EQ(run.AppendedBehindMarker->MarkerOffset, 3u);
    ASSERT_EQ(run.Cut.size(), 1u);
    EXPECT_EQ(run.Cut[0].Path, List);
    EXPECT_EQ(run.Cut[0].Cut.BytesAfter, 202u);
}

TEST_F(TWexlinSafety, ListReadWholeIsReplacedByTheMerge) {
    const TJobRun run = Run({{List, New, List}, List});
    EXPECT_EQ(run.Events.back(), Finished(2));
    EXPECT_EQ(ReadBytes(List), "a\r\nb\r\nc\r\n");
    EXPECT_TRUE(run.Skipped.empty());
}

#if !defined(_WIN32)
// The disk fills while the merged list is written: the list stays as it was, in either mode,
// and nothing is left beside it.
TEST_F(TWexlinSafety, FullDiskLeavesTheList) {
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "line number " + std::to_string(i) + "\r\n";
    }
    lines += "\x1A";
    for (const TOutputMode mode : {omOverwrite, omAppend}) {
        SCOPED_TRACE(mode == omAppend ? "append" : "overwrite");
        WriteBytes(List, lines);
        TJobRun run;
        {
            const TFileSizeLimit limit(lines.size());
            run = Run({{List, New}, List, mode});
        }
        EXPECT_EQ(run.Events.back(), OutputFailed);
        EXPECT_TRUE(ReadBytes(List) == lines);
        EXPECT_EQ(FolderEntries(Folder.Root()), (std::vector<std::string>{"list.txt", "new.txt"}));
    }
}
#endif

// An abort that meets the write phase at any point, from its first lines to the flush and the
// exchange at its end, leaves either the list as it was or the whole merge, never a part of it;
// and the job's outcome says which: aborted for the list as it was, finished for the merge. The
// aborts come at delays spread over the phase, in both output modes.
TEST_F(TWexlinSafety, AbortWhileWritingIsReportedAsWhatIsOnTheDisk) {
    std::string lines;
    for (int i = 0; i < 200000; ++i) {
        lines += std::to_string(i * 7919 % 200000) + "\n";
    }
    int aborted = 0;
    int finished = 0;
    for (const TOutputMode mode : {omOverwrite, omAppend}) {
        for (const auto delay : {0ms, 1ms, 5ms, 20ms, 40ms, 60ms, 80ms, 120ms, 200ms}) {
            SCOPED_TRACE(::testing::Message() << (mode == omAppend ? "append" : "overwrite")
                                              << ", abort after " << delay.count() << " ms");
            WriteBytes(List, lines);
            TJobSetup setup{{List, New}, List, mode};
            setup.AbortAt = Max(200000);
            setup.AbortDelay = delay;
            const TJobRun run = Run(setup);
            const std::string after = ReadBytes(List);
            ASSERT_EQ(run.Events.back().rfind("finished:", 0), 0u) << run.Events.back();
            if (run.WasAborted) {
                ++aborted;
                EXPECT_TRUE(after == lines) << "aborted, yet the list holds " << after.size();
            } else {
                ++finished;
                const std::size_t whole =
                    mode == omAppend ? 2 * lines.size() + 200003 : lines.size() + 200003;
                EXPECT_EQ(after.size(), whole) << "finished, yet the list is not the whole merge";
            }
            EXPECT_EQ(FolderEntries(Folder.Root()),
                      (std::vector<std::string>{"list.txt", "new.txt"}));
        }
    }
    EXPECT_GT(aborted, 0);
}

TEST_F(TWexlinSafety, SkippedInputsAreRecordedWithTheirCodes) {
    const std::string held = Folder.Path("held.txt");
    WriteBytes(held, "held\n");
    TTextLineFile holder;
    holder.OpenAppend(held);
    const TJobRun run =
        Run({{New, Folder.Path("missing.txt"), Folder.Root(), held, New}, Folder.Path("out.txt")});
    holder.Close();
    EXPECT_EQ(run.Events.back(), Finished(1));
    ASSERT_EQ(run.Skipped.size(), 3u);
    EXPECT_EQ(run.Skipped[0].Path, Folder.Path("missing.txt"));
    EXPECT_EQ(run.Skipped[0].Code, ioc::FileNotFound);
    EXPECT_EQ(run.Skipped[1].Path, Folder.Root());
    EXPECT_EQ(run.Skipped[1].Code, ioc::AccessDenied);
    EXPECT_EQ(run.Skipped[2].Path, held);
    EXPECT_EQ(run.Skipped[2].Code, ioc::SharingViolation);
}

#if !defined(_WIN32)
// Inputs that would keep the run waiting for good: an abort still ends it, and nothing is
// written. The lines of the files before them do not make the run write either.
TEST_F(TWexlinSafety, AbortEndsAWaitingInput) {
    const std::string fifo = Folder.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const TFd readEnd(ends[0]);
    const TFd writeEnd(ends[1]); // open and silent
    const TStreamRedirect redirect(STDIN_FILENO, readEnd.Get());
    const std::string out = Folder.Path("out.txt");
    for (const std::string& waiting : {fifo, std::string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(waiting.empty() ? "standard input" : waiting);
        TJobSetup alone{{waiting}, out};
        alone.AbortAt = Max(1);
        alone.AbortDelay = 150ms;
        EXPECT_EQ(Run(alone).Events, (TEvents{Loading, Max(1), Finished(0)}));
        WriteBytes(out, "old\r\n");
        TJobSetup after{{New, waiting}, out};
        after.AbortAt = Max(2);
        after.AbortDelay = 150ms;
        EXPECT_EQ(Run(after).Events, (TEvents{Loading, Max(2), Sorting, Writing, Finished(0)}));
        EXPECT_EQ(ReadBytes(out), "old\r\n");
        std::filesystem::remove(out);
    }
}

TEST_F(TWexlinSafety, AbortEndsAWaitForTheOutputsReader) {
    const std::string fifo = Folder.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const TOutputMode mode : {omOverwrite, omAppend}) {
        TJobSetup setup{{New}, fifo, mode};
        setup.AbortAt = Writing;
        setup.AbortDelay = 150ms;
        EXPECT_EQ(Run(setup).Events, (TEvents{Loading, Max(1), Sorting, Writing, Finished(0)}));
    }
}
#endif

} // namespace
