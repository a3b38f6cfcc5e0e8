#pragma once

// The main window's rules, apart from any toolkit: which files the input list takes, the run's
// states (idle, running, aborting), the texts, the job's settings and notifications, the
// progress bar, the report after a run and the marks of the inputs it could not read whole, and
// what the window's keys do. Standard library and the engine only, so that every front end (the
// Qt window, the Win32 window) draws the same window from the same rules.
//
// How a front end uses it:
//   1. It implements TMainView: the unit calls it, always on the front end's thread, to say
//      what to show. Every call carries or names the whole state of what it shows, so the
//      front end only copies it into its controls.
//   2. It makes one TMainRules with its view and a poster: a function that queues a call for
//      the front end's thread and returns at once (a queued call in Qt's event loop, a posted
//      window message on Win32). The job's notifications reach the rules through it.
//   3. It forwards the user's actions as events: the files chosen in the open dialog
//      (AddInputFiles) or dropped on the list (DropInputFiles), Delete and Clear with the list's
//      selection, the Create/Abort button (CreateClicked), the keys (KeyPressed), the About
//      button, and each tick of its 500 ms timer while ShowRunControls asks for the timer.
//   4. Before the list's menu opens, and before a menu key acts, it asks MenuState.
//   5. When its message loop ends or the window closes, it calls Close: a running job is told
//      to stop and nothing it raises reaches the window any more.
//
// Strings are the engine's: file names as the engine takes them (the system's bytes on Linux,
// UTF-8 on Windows), texts in UTF-8 (the program's own are ASCII).

#include "job/unWexlin.h"
#include "rtl/unProgressScale.h"
#include "rtl/unSyncGate.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The window's own texts.
namespace wt {
inline constexpr const char* Caption = "Wexlin v0.5";
inline constexpr const char* Ready = "Ready";
inline constexpr const char* Create = "Create";
inline constexpr const char* Abort = "Abort";
inline constexpr const char* About = "About";
inline constexpr const char* Aborting = "aborting...";
inline constexpr const char* Aborted = "Aborted by user";
inline constexpr const char* WarningCaption = "Warning";
inline constexpr const char* NoInput = "You must add at least one input file.";
inline constexpr const char* OutputFileName = "output.txt";
} // namespace wt

enum TRunState : std::uint8_t { rsIdle, rsRunning, rsAborting };

// The window's keys beyond the list's menu keys (Insert, Delete, Ctrl+Delete, which act only
// while the list has the focus): each acts from anywhere in the window.
enum TWindowKey : std::uint8_t {
    wkCreate, // Ctrl+Return: starts a run as "Create" does (with its empty-list warning)
    wkAbort,  // Escape: asks a running run to stop, as "Abort" does
    wkAbout,  // F1: the About box
};

// Which of the two pictures the Create/Abort button shows.
enum TButtonGlyph : std::uint8_t { bgCreate, bgAbort };

// The Create/Abort button, the output panel and the progress timer, which change together.
struct TRunControls {
    TRunState State = rsIdle;
    std::string ButtonCaption = wt::Create;
    TButtonGlyph Glyph = bgCreate;
    bool ButtonEnabled = true;
    bool PanelEnabled = true;
    bool TimerOn = false;
    // The key that does what the button does now, for its tooltip (wkCreate or wkAbort).
    TWindowKey Key = wkCreate;
};

// The progress bar: a range of 0 to Maximum and a position within it; Busy asks for the style
// that shows work going on without a position (while the lines are sorted).
struct TProgressView {
    int Maximum = 100;
    int Position = 0;
    bool Busy = false;
};

// The status line. Text is what the line shows; Details is Text whole followed by what a user
// checks after a run (lines written, the time taken, the inputs not read whole), one item a
// line: for the line's tooltip and its description for a screen reader, so that a text cut at
// the window's minimum size can still be read whole.
struct TStatusView {
    std::string Text = wt::Ready;
    std::string Details = wt::Ready;
};

// How an entry of the input list fared in the last run.
enum TInputMark : std::uint8_t {
    imNone,
    imSkipped, // not read at all, or not from some point on: the run went on without it
    imCut,     // its text ended at an end-of-text byte before the file's end
};

struct TInputEntry {
    std::string Path;
    TInputMark Mark = imNone;
    std::string Reason; // the mark in words, for beside the entry; empty without a mark
};

// What a front end shows after a run in which something went wrong (the run failed, or an input
// was skipped or read only up to an end-of-text byte): a box the user need not ask for, which
// tells the outcome whole with the reasons.
struct TRunReport {
    std::string Caption;
    std::vector<std::string> Lines; // the status line's text first
};

// The output settings, as the controls hold them when a run starts.
struct TRunSettings {
    std::string OutputFile;
    TOutputMode OutputMode = omOverwrite;
    bool CaseSensitive = false;
};

// Which items of the input list's menu can be chosen.
struct TMenuState {
    bool Add = false;
    bool Delete = false;
    bool Clear = false;
};

// What a front end shows; called on the front end's thread.
class TMainView {
public:
    virtual ~TMainView() = default;

    // The input list's entries from first to its end are new, appended in one batch.
    virtual void InputFilesAppended(std::size_t first) = 0;
    // The entries at rows (the rows they had before, from the last to the first) are gone.
    virtual void InputFilesRemoved(const std::vector<std::size_t>& rows) = 0;
    virtual void InputFilesCleared() = 0;
    // The marks of the entries changed: each entry's Mark and Reason are to be shown anew.
    virtual void InputMarksChanged() = 0;
    // The counter beside the list's label.
    virtual void ShowCounter(const std::string& text) = 0;
    virtual void ShowStatus(const TStatusView& status) = 0;
    virtual void ShowProgress(const TProgressView& bar) = 0;
    virtual void ShowRunControls(const TRunControls& controls) = 0;
    // The output settings as the controls hold them now.
    virtual TRunSettings RunSettings() const = 0;
    // A modal box over the window with a warning icon and an OK button; returns when closed.
    virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;
    // The About box: modal, caption "About", the information icon, an OK button, and the text
    // that AboutText gives for the main window's caption as it reads now; returns when closed.
    virtual void ShowAbout() = 0;
    // Called as a run ends, from the handler of the job's final notification: the front end
    // shows the report without waiting for the user there (a box that is not modal, or one
    // whose showing it posts), so that the job is not held.
    virtual void ShowReport(const TRunReport& report) = 0;
};

class TMainRules {
public:
    TMainRules(TMainView& view, TSyncGate::TPoster poster);
    ~TMainRules();
    TMainRules(const TMainRules&) = delete;
    TMainRules& operator=(const TMainRules&) = delete;

    // ---- the input list
    const std::vector<TInputEntry>& InputFiles() const noexcept { return FInputFiles; }
    // Files chosen in the open dialog, in its order: each one not yet listed is appended.
    void AddInputFiles(const std::vector<std::string>& paths);
    // Files dropped on the list: each existing file (no folder) not yet listed is appended.
    void DropInputFiles(const std::vector<std::string>& paths);
    // Removes the entries at the selected rows, in any order.
    void DeleteInputFiles(const std::vector<std::size_t>& selectedRows);
    void ClearInputFiles();
    TMenuState MenuState(std::size_t selectedCount) const noexcept;
    // Whether the name is listed already: the same name exactly, or on Windows, where file
    // names do not differ by letter case, ignoring case.
    bool IsListed(const std::string& path) const;

    // ---- the run
    TRunState State() const noexcept { return FState; }
    bool Running() const noexcept { return FState != rsIdle; }
    // The Create/Abort button: starts a run when it reads "Create", else asks the run to stop.
    void CreateClicked();
    void KeyPressed(TWindowKey key);
    void AboutClicked();
    void TimerTick();
    // The window closes or its loop has ended: a running job is asked to stop and told nothing
    // more; the rules take no further notification. Called again, it does nothing.
    void Close() noexcept;

    // The About box's text for the main window's caption.
    static std::string AboutText(const std::string& caption);
    // A button's tooltip: what it does and its key, in the platform's key names.
    static std::string ButtonTip(const std::string& caption, const std::string& keyName);

private:
    void AppendNew(const std::vector<std::string>& paths, bool existingOnly);
    void ClearMarks();
    void UpdateCounter();
    void StartRun();
    void AbortRun();
    void ShowControls();
    void ShowStatusText(const std::string& text);
    void ReturnToIdle();

    void EndRun(const TWexlin& job, std::vector<std::string> details,
                const std::vector<std::string>& trouble, bool report);
    void MarkInputs(const TWexlin& job);

    void FollowJob(const TWexlin& job);
    void JobMaxProgress(const TWexlin& sender, std::int64_t value);
    void JobStatus(const TWexlin& sender, const std::string& text);
    void JobFinished(TWexlin& sender, std::int64_t count);
    void JobError(TWexlin& sender, const std::string& message);

    TMainView& FView;
    std::vector<TInputEntry> FInputFiles;
    TRunState FState = rsIdle;
    TWexlin* FJob = nullptr; // not owned: the job ends its own life after its final notification
    TProgressScale FScale;
    TProgressView FBar;
    TStatusView FStatus;
    std::chrono::steady_clock::time_point FStarted;
    std::shared_ptr<TSyncGate> FGate;
};

// The folder of the program file with its trailing separator: everything up to its last
// separator ("/", on Windows also "\" and ":"), so a program in a root folder gives the root.
std::string ProgramFolder(const std::string& programFile);

// The output file a window starts with: "output.txt" in the program's folder where that folder
// is the user's own to write (a program unpacked into a folder of the user's), otherwise in the
// fallback folder (the user's home on Linux, Documents on Windows), both as the platform finds
// them.
std::string DefaultOutputPath(const std::string& programFolder, bool programFolderIsUsers,
                              const std::string& fallbackFolder);

// A count with a comma between each group of three digits, for texts apart from the job's own.
std::string GroupedCount(std::uint64_t count);

// How long a run took, for its report: "2.3 s" below a minute, "1 min 5 s", "2 h 0 min 7 s".
std::string DurationText(std::chrono::milliseconds taken);
