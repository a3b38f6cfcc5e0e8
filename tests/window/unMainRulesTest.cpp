// The main window's rules without any toolkit: a view that records what it is asked to show, a
// front end's thread played by the test's own, and real files, folders and FIFOs.

#include "window/unMainRules.h"

#include "system/unTestFiles.h"
#if !defined(_WIN32)
#include "job/unPackTools.h"
#endif

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

// What a front end would show, kept as the rules ask for it.
class TRecordingView final : public TMainView {
public:
    std::vector<std::string> List; // the list control's rows
    std::vector<std::string> Calls;
    std::string Counter = "0";
    TStatusView Status;
    std::vector<TStatusView> Statuses;
    TProgressView Bar;
    std::vector<TProgressView> Bars;
    TRunControls Controls;
    TRunSettings Settings;
    std::vector<std::string> Warnings;
    int Abouts = 0;
    std::vector<TRunReport> Reports;
    const TMainRules* Rules = nullptr;

    void InputFilesAppended(std::size_t first) override {
        Calls.push_back("appended:" + std::to_string(first));
        for (std::size_t row = first; row < Rules->InputFiles().size(); ++row) {
            List.push_back(Rules->InputFiles()[row].Path);
        }
    }
    void InputFilesRemoved(const std::vector<std::size_t>& rows) override {
        std::string call = "removed";
        for (const std::size_t row : rows) {
            call += ':';
            call += std::to_string(row);
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(row));
        }
        Calls.push_back(call);
    }
    void InputFilesCleared() override {
        Calls.push_back("cleared");
        List.clear();
    }
    void InputMarksChanged() override {
        // The rows shown are still the entries the marks belong to.
        EXPECT_EQ(List, Paths());
        Calls.push_back("marks");
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const TInputEntry& entry : Rules->InputFiles()) {
            paths.push_back(entry.Path);
        }
        return paths;
    }
    void ShowCounter(const std::string& text) override { Counter = text; }
    void ShowStatus(const TStatusView& status) override {
        Status = status;
        Statuses.push_back(status);
    }
    void ShowProgress(const TProgressView& bar) override {
        Bar = bar;
        Bars.push_back(bar);
    }
    void ShowRunControls(const TRunControls& controls) override { Controls = controls; }
    TRunSettings RunSettings() const override { return Settings; }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        Warnings.push_back(caption + ": " + text);
    }
    void ShowAbout() override { ++Abouts; }
    void ShowReport(const TRunReport& report) override { Reports.push_back(report); }
};

// The front end's thread: posted calls wait here until the test runs them.
class TPostedCalls {
public:
    void Post(std::function<void()> call) {
        {
            const std::lock_guard lock(FLock);
            FCalls.push_back(std::move(call));
        }
        FChanged.notify_all();
    }

    // Runs posted calls as they come until done() holds, asking it again at least every few
    // milliseconds; false when it does not hold in time.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout = 30s) {
        const auto limit = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::function<void()> call;
            {
                std::unique_lock lock(FLock);
                if (!FChanged.wait_for(lock, 5ms, [this] { return !FCalls.empty(); })) {
                    continue;
                }
                call = std::move(FCalls.front());
                FCalls.pop_front();
            }
            call();
        }
        return true;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FCalls;
};

class TMainRulesTest : public TFileTest {
protected:
    TMainRulesTest() {
        View.Rules = &Rules;
        View.Settings.OutputFile = Out();
    }

    std::string File(const std::string& name, std::string_view bytes) {
        const std::string path = Folder.Path(name);
        WriteBytes(path, bytes);
        return path;
    }
    std::string Out() const { return Folder.Path("out.txt"); }

    // Starts a run and handles its notifications until the window is idle again.
    void Run() {
        Rules.CreateClicked();
        ASSERT_EQ(Rules.State(), rsRunning);
        FollowRun();
    }
    void FollowRun() {
        ASSERT_TRUE(Posted.RunUntil([this] { return !Rules.Running(); }))
            << "the run ended without a final notification";
        EXPECT_TRUE(TThread::WaitForAll(60s)) << "the job ends after its final notification";
    }

    std::vector<TInputMark> Marks() const {
        std::vector<TInputMark> marks;
        for (const TInputEntry& entry : Rules.InputFiles()) {
            marks.push_back(entry.Mark);
        }
        return marks;
    }

    TPostedCalls Posted;
    TRecordingView View;
    TMainRules Rules{View, [this](std::function<void()> call) { Posted.Post(std::move(call)); }};
};

// ---- the input list

TEST_F(TMainRulesTest, ListTakesEachFileOnceInTheOrderGiven) {
    const std::string a = File("a.txt", "a\n");
    const std::string b = File("b.txt", "b\n");
    Rules.AddInputFiles({a, b, a});
    EXPECT_EQ(View.List, (TLines{a, b}));
    EXPECT_EQ(View.Counter, "2");
    Rules.AddInputFiles({b});
    EXPECT_EQ(View.Calls, (TLines{"appended:0"})) << "nothing new, nothing appended";
    EXPECT_EQ(View.Counter, "2");
#ifdef _WIN32
    // Names that differ by letter case name one file here.
    Rules.AddInputFiles({Folder.Path("A.TXT")});
    EXPECT_EQ(View.List, (TLines{a, b}));
    EXPECT_TRUE(Rules.IsListed(Folder.Path("\u00c4.txt")) == false);
#else
    // Names that differ by letter case are two files here.
    const std::string upper = File("A.txt", "A\n");
    Rules.AddInputFiles({upper});
    EXPECT_EQ(View.List, (TLines{a, b, upper}));
#endif
}

TEST_F(TMainRulesTest, DropTakesExistingFilesOnly) {
    const std::string a = File("a.txt", "a\n");
    std::filesystem::create_directory(Folder.Path("sub"));
    Rules.DropInputFiles({Folder.Path("sub"), Folder.Path("missing.txt"), a, a});
    EXPECT_EQ(View.List, (TLines{a}));
    Rules.DropInputFiles({Folder.Path("sub")});
    EXPECT_EQ(View.Counter, "1") << "the counter is rewritten after every drop";
    EXPECT_EQ(View.Calls.size(), 1U);
}

TEST_F(TMainRulesTest, DeleteRemovesTheSelectedRowsFromTheLast) {
    std::vector<std::string> files;
    for (const char* name : {"0", "1", "2", "3", "4"}) {
        files.push_back(File(name, "x\n"));
    }
    Rules.AddInputFiles(files);
    Rules.DeleteInputFiles({1, 3, 3, 9});
    EXPECT_EQ(View.Calls.back(), "removed:3:1");
    EXPECT_EQ(View.List, (TLines{files[0], files[2], files[4]}));
    EXPECT_EQ(View.Counter, "3");
    Rules.DeleteInputFiles({});
    EXPECT_EQ(View.Calls.back(), "removed:3:1") << "nothing selected: nothing happens";
    Rules.ClearInputFiles();
    EXPECT_TRUE(View.List.empty());
    EXPECT_EQ(View.Counter, "0");
}

TEST_F(TMainRulesTest, MenuFollowsListSelectionAndRun) {
    EXPECT_EQ(Rules.MenuState(0).Add, true);
    EXPECT_EQ(Rules.MenuState(0).Delete, false);
    EXPECT_EQ(Rules.MenuState(0).Clear, false);
    Rules.AddInputFiles({File("a.txt", "a\n")});
    EXPECT_EQ(Rules.MenuState(1).Delete, true);
    EXPECT_EQ(Rules.MenuState(0).Clear, true);
}

// ---- starting and ending a run

TEST_F(TMainRulesTest, EmptyListOnlyWarns) {
    Rules.CreateClicked();
    Rules.KeyPressed(wkCreate);
    EXPECT_EQ(View.Warnings, (TLines{"Warning: You must add at least one input file.",
                                     "Warning: You must add at least one input file."}));
    EXPECT_EQ(Rules.State(), rsIdle);
    EXPECT_EQ(View.Status.Text, "Ready");
    EXPECT_TRUE(View.Bars.empty());
}

TEST_F(TMainRulesTest, RunShowsCountLinesWrittenAndTime) {
    std::string many;
    for (int i = 0; i < 1500; ++i) {
        many += "line " + std::to_string(i % 1200) + "\n";
    }
    Rules.AddInputFiles({File("many.txt", many)});
    View.Settings.CaseSensitive = true;
    Rules.CreateClicked();
    EXPECT_EQ(View.Controls.ButtonCaption, "Abort");
    EXPECT_EQ(View.Controls.Glyph, bgAbort);
    EXPECT_FALSE(View.Controls.PanelEnabled);
    EXPECT_TRUE(View.Controls.TimerOn);
    EXPECT_EQ(View.Controls.Key, wkAbort);
    FollowRun();
    EXPECT_EQ(View.Status.Text, "300 Duplicate(s) removed");
    EXPECT_EQ(View.Status.Details.rfind("300 Duplicate(s) removed\nLines written: 1,200\n"
                                        "Duplicates removed: 300\nTime taken: ",
                                        0),
              0U)
        << View.Status.Details;
    EXPECT_TRUE(View.Reports.empty()) << "nothing went wrong: no report box";
    EXPECT_EQ(View.Controls.ButtonCaption, "Create");
    EXPECT_TRUE(View.Controls.ButtonEnabled);
    EXPECT_TRUE(View.Controls.PanelEnabled);
    EXPECT_FALSE(View.Controls.TimerOn);
    EXPECT_EQ(View.Bar.Position, 0);
    const std::string output = ReadBytes(Out());
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1200);
    EXPECT_EQ(output.rfind("line 0\r\nline 1\r\nline 10\r\n", 0), 0U);
}

// A deleted input and one whose text ends at an end-of-text byte are told of at the end of the
// run in wexlin-cli's words, and marked in the list until the list changes.
TEST_F(TMainRulesTest, SkippedAndCutInputsAreReportedAndMarked) {
    const std::string good = File("good.txt", "b\na\nb\n");
    const std::string gone = File("gone.txt", "x\n");
    const std::string cut = File("cut.txt", std::string("0123456\nab\x1A") + "hidden");
    Rules.AddInputFiles({good, gone, cut});
    std::filesystem::remove(gone);
    Run();
    EXPECT_EQ(View.Status.Text, "1 Duplicate(s) removed");
    EXPECT_EQ(Marks(), (std::vector<TInputMark>{imNone, imSkipped, imCut}));
    EXPECT_EQ(Rules.InputFiles()[1].Reason, "skipped: No such file or directory");
    EXPECT_EQ(Rules.InputFiles()[2].Reason,
              "the text ends at an end-of-text byte (0x1A) at offset 10; 6 bytes after it were "
              "not read");
    ASSERT_EQ(View.Reports.size(), 1U);
    const TLines& lines = View.Reports[0].Lines;
    ASSERT_GE(lines.size(), 6U);
    EXPECT_EQ(lines[0], "1 Duplicate(s) removed");
    EXPECT_EQ(lines[1], "Lines written: 4");
    EXPECT_EQ(lines[lines.size() - 2], "skipped " + gone + ": No such file or directory");
    EXPECT_EQ(lines.back(), cut + ": " + Rules.InputFiles()[2].Reason);
    EXPECT_NE(View.Status.Details.find(lines.back()), std::string::npos);
    EXPECT_EQ(ReadBytes(Out()), "0123456\r\na\r\nab\r\nb\r\n");

    // The marks stay while the list holds what the run read, and go with its first change.
    Rules.AddInputFiles({good});
    EXPECT_EQ(Marks(), (std::vector<TInputMark>{imNone, imSkipped, imCut}));
    Rules.AddInputFiles({File("new.txt", "n\n")});
    EXPECT_EQ(Marks(), (std::vector<TInputMark>(4, imNone)));
    EXPECT_EQ(View.Calls.back(), "marks");
    EXPECT_EQ(View.Calls[View.Calls.size() - 2], "appended:3");
}

#if !defined(_WIN32)
// A member of an archive that the run passed over marks the archive's entry, with the member's
// name in the reason; the report names it whole.
TEST_F(TMainRulesTest, SkippedMemberMarksItsArchive) {
    if (!HaveTool("zip") || !HaveTool("gzip")) {
        GTEST_SKIP() << "zip or gzip is not installed";
    }
    File("inner.txt", "inner\n");
    File("plain.txt", "plain\n");
    ASSERT_TRUE(RunIn(Folder.Root(), "gzip inner.txt && zip -q lists.zip inner.txt.gz plain.txt"));
    const std::string archive = Folder.Path("lists.zip");
    Rules.AddInputFiles({archive});
    Run();
    EXPECT_EQ(View.Status.Text, "0 Duplicate(s) removed");
    EXPECT_EQ(Marks(), (std::vector<TInputMark>{imSkipped}));
    EXPECT_EQ(Rules.InputFiles()[0].Reason,
              "skipped inner.txt.gz: it is gzip data, which is not opened further");
    ASSERT_EQ(View.Reports.size(), 1U);
    EXPECT_EQ(View.Reports[0].Lines.back(),
              "skipped " + archive + ":inner.txt.gz: it is gzip data, which is not opened further");
    EXPECT_EQ(ReadBytes(Out()), "plain\r\n");
}

// A member whose text ends at an end-of-text byte marks its archive's entry as cut, with the
// member's name in the reason, unless another member was skipped, which outweighs it; the
// report names the member whole.
TEST_F(TMainRulesTest, CutMemberMarksItsArchive) {
    if (!HaveTool("zip") || !HaveTool("gzip")) {
        GTEST_SKIP() << "zip or gzip is not installed";
    }
    const std::string cutReason =
        "the text ends at an end-of-text byte (0x1A) at offset 3; at least 6 bytes after it were "
        "not read";
    struct TCase {
        const char* Name;
        const char* Members;
        TInputMark Mark;
        std::string Reason;
    } const cases[] = {
        {"cut member alone", "cut.txt plain.txt", imCut, "cut.txt: " + cutReason},
        {"skipped member too", "cut.txt inner.txt.gz plain.txt", imSkipped,
         "skipped inner.txt.gz: it is gzip data, which is not opened further"},
    };
    File("cut.txt", std::string("ab\n\x1A") + "hidden");
    File("plain.txt", "plain\n");
    File("inner.txt", "inner\n");
    ASSERT_TRUE(RunIn(Folder.Root(), "gzip inner.txt"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string archive = Folder.Path(std::string(c.Name).substr(0, 3) + ".zip");
        ASSERT_TRUE(RunIn(Folder.Root(), "zip -q " + archive + " " + c.Members));
        Rules.ClearInputFiles();
        Rules.AddInputFiles({archive});
        Run();
        EXPECT_EQ(Marks(), (std::vector<TInputMark>{c.Mark}));
        EXPECT_EQ(Rules.InputFiles()[0].Reason, c.Reason);
        ASSERT_EQ(View.Reports.size(), 1U);
        EXPECT_EQ(View.Reports[0].Lines.back(), archive + ":cut.txt: " + cutReason);
        EXPECT_EQ(ReadBytes(Out()), "ab\r\nplain\r\n");
        View.Reports.clear();
    }
}
#endif

TEST_F(TMainRulesTest, NextRunClearsTheMarks) {
    const std::string gone = Folder.Path("gone.txt");
    Rules.AddInputFiles({gone, File("a.txt", "a\n")});
    Run();
    EXPECT_EQ(Marks(), (std::vector<TInputMark>{imSkipped, imNone}));
    File("gone.txt", "back\n");
    Run();
    EXPECT_EQ(Marks(), (std::vector<TInputMark>{imNone, imNone}));
    EXPECT_EQ(View.Reports.size(), 1U) << "the second run went well";
}

// A failed run keeps the job's message in the status line and tells the reason beside it.
TEST_F(TMainRulesTest, FailureGivesTheReasonWithTheMessage) {
    Rules.AddInputFiles({File("a.txt", "a\n")});
    View.Settings.OutputFile = Folder.Path("no-folder/out.txt");
    Run();
    EXPECT_EQ(View.Status.Text, "Unable to open output file.");
    ASSERT_EQ(View.Reports.size(), 1U);
    EXPECT_EQ(View.Reports[0].Lines.front(), "Unable to open output file.");
    EXPECT_EQ(View.Reports[0].Lines.back(),
              Folder.Path("no-folder/out.txt") + ": No such file or directory");
    EXPECT_EQ(View.Status.Details.rfind("Unable to open output file.\nTime taken: ", 0), 0U);
}

// Lines appended behind an end-of-text byte of the output, where readers of the list stop: the
// run finished, and the window tells the same notice as wexlin-cli.
TEST_F(TMainRulesTest, AppendBehindEndOfTextByteIsReported) {
    const std::string old = "old\r\n\x1A" + std::string(200, 'x') + "\r\n";
    WriteBytes(Out(), old);
    Rules.AddInputFiles({File("a.txt", "a\n")});
    View.Settings.OutputMode = omAppend;
    Run();
    EXPECT_EQ(View.Status.Text, "0 Duplicate(s) removed");
    ASSERT_EQ(View.Reports.size(), 1U);
    EXPECT_EQ(View.Reports[0].Lines.back(),
              Out() + ": the appended lines follow an end-of-text byte (0x1A) at offset 5, so "
                      "readers that stop there will not see them");
    EXPECT_TRUE(ReadBytes(Out()) == old + "a\r\n");
}

TEST_F(TMainRulesTest, EveryFailureIsReported) {
    Rules.AddInputFiles({File("empty.txt", "")});
    Run();
    EXPECT_EQ(View.Status.Text, "No line(s) loaded.");
    ASSERT_EQ(View.Reports.size(), 1U);
    EXPECT_EQ(View.Reports[0].Caption, "Wexlin");
    ASSERT_EQ(View.Reports[0].Lines.size(), 2U) << "the message and the time taken";
    EXPECT_EQ(View.Reports[0].Lines[0], "No line(s) loaded.");
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(TMainRulesTest, SortingShowsTheBusyStyleAndIdleAPlainBar) {
    Rules.AddInputFiles({File("a.txt", "b\na\n")});
    Run();
    const auto busy = std::find_if(View.Bars.begin(), View.Bars.end(),
                                   [](const TProgressView& bar) { return bar.Busy; });
    ASSERT_NE(busy, View.Bars.end()) << "the sort shows that work goes on";
    EXPECT_FALSE(std::any_of(View.Bars.begin(), busy, [](const TProgressView& bar) {
        return bar.Position > 2;
    })) << "loading counts the file's 4 bytes, not more";
    EXPECT_FALSE(View.Bar.Busy);
    EXPECT_EQ(View.Bar.Position, 0);
    EXPECT_GE(View.Bar.Maximum, 1);
}

TEST_F(TMainRulesTest, KeysActByTheRunsState) {
    Rules.KeyPressed(wkAbout);
    EXPECT_EQ(View.Abouts, 1);
    Rules.KeyPressed(wkAbort);
    EXPECT_EQ(Rules.State(), rsIdle) << "Escape while idle does nothing";
    EXPECT_EQ(View.Status.Text, "Ready");
    Rules.AddInputFiles({File("a.txt", "a\n")});
    Rules.KeyPressed(wkCreate);
    EXPECT_EQ(Rules.State(), rsRunning);
    Rules.KeyPressed(wkCreate);
    EXPECT_EQ(Rules.State(), rsRunning) << "Ctrl+Return does not abort";
    FollowRun();
    EXPECT_EQ(View.Status.Text, "0 Duplicate(s) removed");
    EXPECT_EQ(ReadBytes(Out()), "a\r\n");
}

#ifndef _WIN32
// A FIFO that the test writes to when it chooses: the job waits in it as it would for a slow
// writer.
class TFifo {
public:
    explicit TFifo(std::string path) : FPath(std::move(path)) {
        FMade = ::mkfifo(FPath.c_str(), 0600) == 0;
    }
    ~TFifo() { Close(); }
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;

    bool Made() const { return FMade; }
    const std::string& Path() const { return FPath; }
    // Succeeds once the job has opened the FIFO for reading.
    bool OpenWriter() {
        if (FWriter < 0) {
            FWriter = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK);
        }
        return FWriter >= 0;
    }
    bool Write(std::string_view bytes) const {
        return ::write(FWriter, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void Close() {
        if (FWriter >= 0) {
            ::close(FWriter);
            FWriter = -1;
        }
    }

private:
    std::string FPath;
    bool FMade = false;
    int FWriter = -1;
};

// Runs the front end's calls and its timer until the bar stands at the position.
bool TickUntil(TPostedCalls& posted, TMainRules& rules, const TRecordingView& view, int position,
               int maximum) {
    return posted.RunUntil([&] {
        rules.TimerTick();
        return view.Bar.Position == position && view.Bar.Maximum == maximum;
    });
}

// The bar counts bytes while loading: a FIFO between two files stands at the first file's
// bytes of the sizes known, and what the FIFO gives adds to both.
TEST_F(TMainRulesTest, LoadingMovesTheBarByBytes) {
    TFifo fifo(Folder.Path("slow.fifo"));
    ASSERT_TRUE(fifo.Made());
    Rules.AddInputFiles({File("first.txt", std::string(99, 'a') + "\n"), fifo.Path(),
                         File("last.txt", std::string(299, 'z') + "\n")});
    Rules.CreateClicked();
    ASSERT_TRUE(Posted.RunUntil([&] {
        Rules.TimerTick();
        return fifo.OpenWriter();
    }));
    EXPECT_TRUE(TickUntil(Posted, Rules, View, 100, 400)) << View.Bar.Position;
    // More than the first bytes that tell whether the input is compressed.
    ASSERT_TRUE(fifo.Write(std::string(399, 'm') + "\n"));
    EXPECT_TRUE(TickUntil(Posted, Rules, View, 500, 800)) << View.Bar.Position;
    fifo.Close();
    FollowRun();
    EXPECT_EQ(View.Status.Text, "0 Duplicate(s) removed");
}

// An abort while the job waits for a FIFO's writer is told as an abort, and the output stays.
TEST_F(TMainRulesTest, AbortWhileWaitingForAFifoIsAnAbort) {
    TFifo fifo(Folder.Path("silent.fifo"));
    ASSERT_TRUE(fifo.Made());
    WriteBytes(Out(), "old\r\n");
    Rules.AddInputFiles({fifo.Path()});
    Rules.CreateClicked();
    ASSERT_TRUE(Posted.RunUntil([&] { return View.Status.Text == "loading file(s)..."; }));
    EXPECT_EQ(Rules.MenuState(1).Add, false);
    EXPECT_EQ(Rules.MenuState(1).Delete, false);
    EXPECT_EQ(Rules.MenuState(1).Clear, false);
    Rules.KeyPressed(wkAbort);
    EXPECT_EQ(Rules.State(), rsAborting);
    EXPECT_EQ(View.Status.Text, "aborting...");
    EXPECT_FALSE(View.Controls.ButtonEnabled);
    Rules.CreateClicked();
    EXPECT_EQ(Rules.State(), rsAborting) << "the greyed button takes no click";
    FollowRun();
    EXPECT_EQ(View.Status.Text, "Aborted by user");
    EXPECT_TRUE(View.Reports.empty());
    EXPECT_EQ(ReadBytes(Out()), "old\r\n");
    EXPECT_TRUE(View.Controls.ButtonEnabled);
}

// Closing the window during a run lets the job go: it is asked to stop and tells nothing more.
TEST_F(TMainRulesTest, CloseDuringRunReleasesTheJob) {
    TFifo fifo(Folder.Path("silent.fifo"));
    ASSERT_TRUE(fifo.Made());
    Rules.AddInputFiles({fifo.Path()});
    Rules.CreateClicked();
    ASSERT_TRUE(Posted.RunUntil([&] { return View.Status.Text == "loading file(s)..."; }));
    const std::size_t statuses = View.Statuses.size();
    Rules.Close();
    EXPECT_TRUE(TThread::WaitForAll(30s)) << "the job ends once asked to stop";
    Posted.RunUntil([] { return false; }, 1s);
    EXPECT_EQ(View.Statuses.size(), statuses) << "nothing reached the window after the close";
    EXPECT_FALSE(std::filesystem::exists(Out()));
}
#endif

// ---- texts and small rules

TEST(MainRulesTexts, GroupedCount) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(GroupedCount(count), text);
    }
}

TEST(MainRulesTexts, DurationText) {
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases = {
        {0ms, "0.0 s"},
        {49ms, "0.0 s"},
        {2340ms, "2.3 s"},
        {59'949ms, "59.9 s"},
        {60'000ms, "1 min 0 s"},
        {65'400ms, "1 min 5 s"},
        {3'600'000ms, "1 h 0 min 0 s"},
        {7'507'000ms, "2 h 5 min 7 s"}};
    for (const auto& [taken, text] : cases) {
        EXPECT_EQ(DurationText(taken), text) << taken.count();
    }
}

TEST(MainRulesTexts, AboutTextHasSixLines) {
    const std::string text = TMainRules::AboutText("Wexlin v0.5");
    EXPECT_EQ(text.rfind("Wexlin v0.5\r\n", 0), 0U);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_NE(text.back(), '\n');
}

TEST(MainRulesTexts, DefaultOutputPath) {
#ifdef _WIN32
    EXPECT_EQ(ProgramFolder("C:\\Wexlin\\wexlin.exe"), "C:\\Wexlin\\");
    EXPECT_EQ(ProgramFolder("C:wexlin.exe"), "C:");
    EXPECT_EQ(DefaultOutputPath("C:\\", true, "D:\\Docs"), "C:\\output.txt");
    EXPECT_EQ(DefaultOutputPath("C:\\Program Files\\", false, "D:\\Docs"), "D:\\Docs\\output.txt");
#else
    EXPECT_EQ(ProgramFolder("/opt/wexlin/wexlin"), "/opt/wexlin/");
    EXPECT_EQ(ProgramFolder("/wexlin"), "/");
    EXPECT_EQ(DefaultOutputPath("/", true, "/home/u"), "/output.txt");
    EXPECT_EQ(DefaultOutputPath("/usr/bin/", false, "/home/u"), "/home/u/output.txt");
    EXPECT_EQ(DefaultOutputPath("/usr/bin/", false, "/"), "/output.txt");
#endif
}

} // namespace
