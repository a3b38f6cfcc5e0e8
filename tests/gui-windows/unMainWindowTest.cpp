// The Windows window under test: created in this process on the display that the test's runner
// started, driven through its messages as the system would send them, and checked through its
// controls, as a screen reader or the user sees them.

#include "gui-windows/unApplication.h"
#include "gui-windows/unMain.h"
#include "textlines/unLineModel.h"
#include "unWindowTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

using namespace std::chrono_literals;

std::wstring Text(HWND control) {
    return WindowText(control);
}

bool Enabled(HWND control) {
    return ::IsWindowEnabled(control) != FALSE;
}

bool Checked(HWND button) {
    return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int BarPosition(HWND bar) {
    return static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
}

int BarMaximum(HWND bar) {
    return static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
}

void Click(const TSpeedButton& button) {
    ::SendMessageW(button.Handle(), BM_CLICK, 0, 0);
}

bool MenuItemEnabled(HMENU menu, int item) {
    return (::GetMenuState(menu, static_cast<UINT>(item), MF_BYCOMMAND) &
            (MF_GRAYED | MF_DISABLED)) == 0;
}

std::wstring MenuItemText(HMENU menu, int item) {
    wchar_t text[128] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(item), text, 128, MF_BYCOMMAND);
    return text;
}

// A key pressed while the list (or another control) has the focus, with the modifier keys
// held as given.
void PressKey(HWND target, UINT key, bool control = false, bool shift = false) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = control ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    ::SetKeyboardState(keys);
    const UINT scanCode = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    const auto lParam = static_cast<LPARAM>(1u | (scanCode << 16) | (1u << 24));
    ::SendMessageW(target, WM_KEYDOWN, key, lParam);
    ::SendMessageW(target, WM_KEYUP, key, lParam | static_cast<LPARAM>(0xC0000000u));
    keys[VK_CONTROL] = 0;
    keys[VK_SHIFT] = 0;
    ::SetKeyboardState(keys);
}

// The output the model gives for the inputs: every line of every input, sorted by code units
// (case folded first when case is ignored), each one written once, no empty line, CR LF after
// each; and how many lines were left out.
struct TModelRun {
    std::string Output;
    std::size_t Removed = 0;
};

TModelRun ModelRun(const std::vector<std::string>& inputs, bool caseSensitive) {
    std::vector<std::u16string> lines;
    for (const std::string& input : inputs) {
        for (const std::string& line : model::SplitLines(input)) {
            lines.push_back(model::Decode(line));
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [caseSensitive](const auto& a, const auto& b) {
        return model::Before(a, b, caseSensitive);
    });
    TModelRun run;
    std::u16string last;
    bool any = false;
    for (const std::u16string& line : lines) {
        const bool same =
            any && (caseSensitive ? line == last : model::Fold(line) == model::Fold(last));
        if (line.empty() || same) {
            ++run.Removed;
            continue;
        }
        for (const char16_t unit : line) {
            run.Output.push_back(static_cast<char>(unit)); // the tests' lines are ASCII
        }
        run.Output += "\r\n";
        last = line;
        any = true;
    }
    return run;
}

// Lines of random words, many of them twice, in both line breaks.
std::string RandomInput(unsigned seed, std::size_t lines) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> length(1, 9);
    std::uniform_int_distribution<int> coin(0, 3);
    std::string bytes;
    std::string previous;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string word;
        if (coin(random) == 0 && !previous.empty()) {
            word = previous;
        } else {
            for (int n = length(random); n > 0; --n) {
                word.push_back(static_cast<char>(letter(random)));
            }
            if (coin(random) == 0) {
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            }
        }
        bytes += word + (coin(random) == 0 ? "\n" : "\r\n");
        previous = word;
    }
    return bytes;
}

// Distinct lines, so that a run's writing phase takes a while.
std::string ManyLines(std::size_t lines) {
    std::string bytes;
    bytes.reserve(lines * 10);
    for (std::size_t i = 0; i < lines; ++i) {
        bytes += "line" + std::to_string(i * 7919 % lines) + "\r\n";
    }
    return bytes;
}

class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Window = std::make_unique<TfrmMain>();
        frmMain = Window.get();
        Window->Show(SW_SHOWNORMAL);
        ASSERT_TRUE(PumpUntil(*Window, [this] { return ::IsWindowVisible(Window->Handle()); }));
        Pump(*Window, 100ms);
    }

    void TearDown() override {
        Window.reset();
        // The window's end asks the loop to quit: the request is taken here, so that it ends no
        // modal loop of the next test.
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (message.message == WM_QUIT) {
                break;
            }
            ::DispatchMessageW(&message);
        }
    }

    bool WaitUntilIdle(std::chrono::milliseconds timeout = 60s) {
        return PumpUntil(
            *Window, [this] { return !Window->IsRunning(); }, timeout);
    }

    void Drop(const std::vector<std::wstring>& names) { DropFiles(Window->lbInputFiles, names); }

    TTestFolder Folder;
    std::unique_ptr<TfrmMain> Window;
};

TEST_F(TWindowTest, FirstShowIsTheDefaultState) {
    TfrmMain& w = *Window;
    EXPECT_EQ(Text(w.Handle()), L"Wexlin v0.5");
    EXPECT_EQ(Text(w.Label1), L"Input File(s)");
    EXPECT_EQ(Text(w.lblInputFileCounter), L"0");
    EXPECT_EQ(ListCount(w.lbInputFiles), 0);
    EXPECT_EQ(Text(w.Label2), L"Output File");
    // The test program's folder is a build folder of the user's own.
    EXPECT_EQ(Text(w.edtOutputFile),
              WideOf(ProgramFolder(Utf8Of(ModuleFileName()))) + L"output.txt");
    EXPECT_EQ(Text(w.rbtnOverwrite), L"Overwrite");
    EXPECT_EQ(Text(w.rbtnAppend), L"Append");
    EXPECT_EQ(Text(w.chkCaseSensitive), L"Case Sensitive");
    EXPECT_TRUE(Checked(w.rbtnOverwrite));
    EXPECT_FALSE(Checked(w.rbtnAppend));
    EXPECT_FALSE(Checked(w.chkCaseSensitive));
    EXPECT_EQ(Text(w.lblStatus), L"Ready");
    EXPECT_EQ(BarPosition(w.ProgressBar), 0);
    EXPECT_EQ(BarMaximum(w.ProgressBar), 100);
    EXPECT_EQ(Text(w.btnCreate->Handle()), L"Create");
    EXPECT_EQ(&w.btnCreate->Glyph(), w.imgCreate);
    EXPECT_EQ(Text(w.btnAbout->Handle()), L"About");
    EXPECT_EQ(Text(w.btnBrowseOutputFile->Handle()), L"");
    for (const HWND control :
         {w.panOutput, w.edtOutputFile, w.btnBrowseOutputFile->Handle(), w.rbtnOverwrite,
          w.rbtnAppend, w.chkCaseSensitive, w.btnCreate->Handle(), w.btnAbout->Handle()}) {
        EXPECT_TRUE(Enabled(control));
    }
    EXPECT_EQ(::GetFocus(), w.lbInputFiles);
    EXPECT_FALSE(w.IsRunning());
    // The list: extended selection, not sorted; the only target for dropped files.
    const auto listStyle = ::GetWindowLongPtrW(w.lbInputFiles, GWL_STYLE);
    EXPECT_NE(listStyle & LBS_EXTENDEDSEL, 0);
    EXPECT_EQ(listStyle & LBS_SORT, 0);
    EXPECT_NE(::GetWindowLongPtrW(w.lbInputFiles, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    for (const HWND other : {w.Handle(), w.lblStatus, w.panOutput, w.edtOutputFile,
                             w.btnCreate->Handle(), w.btnAbout->Handle(), w.ProgressBar}) {
        EXPECT_EQ(::GetWindowLongPtrW(other, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    }
    // The progress bar is a continuous one.
    EXPECT_NE(::GetWindowLongPtrW(w.ProgressBar, GWL_STYLE) & PBS_SMOOTH, 0);
}

// Each control's place at the designed size, and after the window grew by 80 x 40: the anchored
// edges keep their distance, only the list grows in height.
TEST_F(TWindowTest, ControlsSitAsDesignedAndFollowTheirAnchors) {
    TfrmMain& w = *Window;
    if (WindowDpi(w.Handle()) != DesignedDpi) {
        GTEST_SKIP() << "the display is not at 96 dots per inch";
    }
    RECT client;
    ::GetClientRect(w.Handle(), &client);
    EXPECT_EQ(client.right, 321);
    EXPECT_EQ(client.bottom, 217);

    // Control, designed left, top, width, height, and how it moves when the client area grows
    // by (dx, dy): which of left, width, top it follows dx or dy with.
    struct TPlace {
        const char* Name;
        HWND Control;
        RECT Designed; // left, top, right, bottom
        bool MovesRight, Widens, MovesDown, Heightens;
    };
    const std::vector<TPlace> places = {
        {"lbInputFiles", w.lbInputFiles, {8, 24, 313, 113}, false, true, false, true},
        {"lblInputFileCounter", w.lblInputFileCounter, {72, 8, 313, 21}, false, true, false, false},
        {"panOutput", w.panOutput, {8, 120, 313, 177}, false, true, true, false},
        {"lblStatus", w.lblStatus, {8, 184, 169, 197}, false, true, true, false},
        {"ProgressBar", w.ProgressBar, {8, 199, 169, 209}, false, true, true, false},
        {"btnCreate", w.btnCreate->Handle(), {176, 184, 241, 209}, true, false, true, false},
        {"btnAbout", w.btnAbout->Handle(), {248, 184, 313, 209}, true, false, true, false},
        {"edtOutputFile", w.edtOutputFile, {0, 16, 273, 37}, false, true, false, false},
        {"btnBrowseOutputFile",
         w.btnBrowseOutputFile->Handle(),
         {280, 16, 305, 37},
         true,
         false,
         false,
         false},
    };
    const auto check = [&](int dx, int dy) {
        for (const TPlace& place : places) {
            const RECT actual = PlaceInParent(place.Control);
            RECT expected = place.Designed;
            if (place.MovesRight) {
                ::OffsetRect(&expected, dx, 0);
            }
            if (place.Widens) {
                expected.right += dx;
            }
            if (place.MovesDown) {
                ::OffsetRect(&expected, 0, dy);
            }
            if (place.Heightens) {
                expected.bottom += dy;
            }
            EXPECT_TRUE(::EqualRect(&actual, &expected) != FALSE)
                << place.Name << " at " << dx << " x " << dy << ": " << actual.left << ","
                << actual.top << "," << actual.right << "," << actual.bottom;
        }
        // The labels that size themselves keep their corner and height; the choices keep the
        // edge they are anchored to and at least their designed width.
        const RECT label1 = PlaceInParent(w.Label1);
        EXPECT_EQ(label1.left, 8);
        EXPECT_EQ(label1.top, 8);
        EXPECT_EQ(label1.bottom - label1.top, 13);
        const RECT label2 = PlaceInParent(w.Label2);
        EXPECT_EQ(label2.left, 0);
        EXPECT_EQ(label2.top, 0);
        const RECT overwrite = PlaceInParent(w.rbtnOverwrite);
        EXPECT_EQ(overwrite.left, 0);
        EXPECT_EQ(overwrite.top, 40);
        EXPECT_GE(overwrite.right, 65);
        const RECT append = PlaceInParent(w.rbtnAppend);
        EXPECT_GE(append.left, std::max(72L, overwrite.right));
        const RECT caseSensitive = PlaceInParent(w.chkCaseSensitive);
        EXPECT_EQ(caseSensitive.right, 305 + dx);
        EXPECT_LE(caseSensitive.left, 216 + dx);
        EXPECT_GT(caseSensitive.left, append.right);
    };
    check(0, 0);

    RECT outer;
    ::GetWindowRect(w.Handle(), &outer);
    ::SetWindowPos(w.Handle(), nullptr, 0, 0, outer.right - outer.left + 80,
                   outer.bottom - outer.top + 40, SWP_NOMOVE | SWP_NOZORDER);
    Pump(w, 100ms);
    check(80, 40);
}

TEST_F(TWindowTest, WindowIsCentredAndKeepsItsMinimumSize) {
    TfrmMain& w = *Window;
    MINMAXINFO limits{};
    ::SendMessageW(w.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, Scaled(305, WindowDpi(w.Handle())));
    EXPECT_EQ(limits.ptMinTrackSize.y, Scaled(236, WindowDpi(w.Handle())));

    RECT outer;
    ::GetWindowRect(w.Handle(), &outer);
    const int desktopLeft = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int desktopWidth = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int desktopTop = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int desktopHeight = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    EXPECT_EQ(outer.left, desktopLeft + desktopWidth / 2 - (outer.right - outer.left) / 2);
    EXPECT_EQ(outer.top, desktopTop + desktopHeight / 2 - (outer.bottom - outer.top) / 2);
}

TEST_F(TWindowTest, DropTakesExistingFilesOnceAndNothingElse) {
    const std::wstring a = Folder.Write(L"a.txt", "a\r\n");
    const std::wstring b = Folder.Write(L"b.lst", "b\r\n");
    const std::wstring folder = Folder.MakeFolder(L"words");
    std::wstring upperA = a;
    std::transform(upperA.begin(), upperA.end(), upperA.begin(), ::towupper);
    Drop({a, folder, Folder.File(L"missing.txt"), b, upperA, a});
    ASSERT_EQ(ListCount(Window->lbInputFiles), 2);
    EXPECT_EQ(ListEntry(Window->lbInputFiles, 0), a);
    EXPECT_EQ(ListEntry(Window->lbInputFiles, 1), b);
    EXPECT_EQ(Text(Window->lblInputFileCounter), L"2");

    // A drop that adds nothing still rewrites the counter.
    ::SetWindowTextW(Window->lblInputFileCounter, L"");
    Drop({b});
    EXPECT_EQ(ListCount(Window->lbInputFiles), 2);
    EXPECT_EQ(Text(Window->lblInputFileCounter), L"2");
}

TEST_F(TWindowTest, MenuFollowsTheListAndItsKeysActOnlyOnTheList) {
    TfrmMain& w = *Window;
    EXPECT_EQ(MenuItemText(w.popInputFiles, idAddInputFiles).substr(0, 4), L"Add\t");
    EXPECT_EQ(MenuItemText(w.popInputFiles, idDeleteInputFiles).substr(0, 7), L"Delete\t");
    EXPECT_EQ(MenuItemText(w.popInputFiles, idClearInputFiles).substr(0, 6), L"Clear\t");
    EXPECT_GT(MenuItemText(w.popInputFiles, idAddInputFiles).size(), 4u);
    EXPECT_NE(MenuItemText(w.popInputFiles, idClearInputFiles).find(L'+'), std::wstring::npos);
    EXPECT_EQ(::GetMenuItemCount(w.popInputFiles), 4);

    w.popInputFilesPopup();
    EXPECT_TRUE(MenuItemEnabled(w.popInputFiles, idAddInputFiles));
    EXPECT_FALSE(MenuItemEnabled(w.popInputFiles, idDeleteInputFiles));
    EXPECT_FALSE(MenuItemEnabled(w.popInputFiles, idClearInputFiles));

    std::vector<std::wstring> files;
    for (const wchar_t* name : {L"1.txt", L"2.txt", L"3.txt", L"4.txt"}) {
        files.push_back(Folder.Write(name, "x\r\n"));
    }
    Drop(files);
    w.popInputFilesPopup();
    EXPECT_FALSE(MenuItemEnabled(w.popInputFiles, idDeleteInputFiles));
    EXPECT_TRUE(MenuItemEnabled(w.popInputFiles, idClearInputFiles));

    // Delete with nothing selected does nothing; with two entries apart, removes those two.
    PressKey(w.lbInputFiles, VK_DELETE);
    EXPECT_EQ(ListCount(w.lbInputFiles), 4);
    ::SendMessageW(w.lbInputFiles, LB_SETSEL, TRUE, 0);
    ::SendMessageW(w.lbInputFiles, LB_SETSEL, TRUE, 2);
    w.popInputFilesPopup();
    EXPECT_TRUE(MenuItemEnabled(w.popInputFiles, idDeleteInputFiles));
    PressKey(w.lbInputFiles, VK_DELETE, false, true); // Shift+Delete is no shortcut
    EXPECT_EQ(ListCount(w.lbInputFiles), 4);
    PressKey(w.lbInputFiles, VK_DELETE);
    ASSERT_EQ(ListCount(w.lbInputFiles), 2);
    EXPECT_EQ(ListEntry(w.lbInputFiles, 0), files[1]);
    EXPECT_EQ(ListEntry(w.lbInputFiles, 1), files[3]);
    EXPECT_EQ(Text(w.lblInputFileCounter), L"2");

    // Delete in the edit box edits its text and leaves the list alone.
    ::SetWindowTextW(w.edtOutputFile, L"xoutput.txt");
    ::SendMessageW(w.edtOutputFile, EM_SETSEL, 0, 0);
    PressKey(w.edtOutputFile, VK_DELETE);
    EXPECT_EQ(Text(w.edtOutputFile), L"output.txt");
    EXPECT_EQ(ListCount(w.lbInputFiles), 2);

    // Ctrl+Delete clears; on the empty list it does nothing.
    PressKey(w.lbInputFiles, VK_DELETE, true);
    EXPECT_EQ(ListCount(w.lbInputFiles), 0);
    EXPECT_EQ(Text(w.lblInputFileCounter), L"0");
    PressKey(w.lbInputFiles, VK_DELETE, true);
    EXPECT_EQ(Text(w.lblInputFileCounter), L"0");
}

TEST_F(TWindowTest, InsertOpensTheOpenDialogAndAddsTheChosenFile) {
    const std::wstring file = Folder.Write(L"words.dic", "w\r\n");
    {
        const TBoxAnswer cancel(TBoxAnswer::Cancel());
        PressKey(Window->lbInputFiles, VK_INSERT);
        ASSERT_TRUE(cancel.Box().Seen);
    }
    EXPECT_EQ(ListCount(Window->lbInputFiles), 0);
    {
        const TBoxAnswer choose(TBoxAnswer::ChooseFile(file));
        PressKey(Window->lbInputFiles, VK_INSERT);
        ASSERT_TRUE(choose.Box().Seen);
    }
    ASSERT_EQ(ListCount(Window->lbInputFiles), 1);
    EXPECT_EQ(ListEntry(Window->lbInputFiles, 0), file);
    EXPECT_EQ(Text(Window->lblInputFileCounter), L"1");
    // The dialog starts from the name chosen last.
    EXPECT_EQ(Window->odlgInputFiles.LastName(), file);
}

TEST_F(TWindowTest, SaveDialogSetsTheOutputFileWithItsExtension) {
    ::SetWindowTextW(Window->edtOutputFile, L"typed by hand");
    {
        const TBoxAnswer cancel(TBoxAnswer::Cancel());
        Click(*Window->btnBrowseOutputFile);
        ASSERT_TRUE(cancel.Box().Seen);
    }
    EXPECT_EQ(Text(Window->edtOutputFile), L"typed by hand");
    {
        const TBoxAnswer choose(TBoxAnswer::ChooseFile(Folder.File(L"merged")));
        Click(*Window->btnBrowseOutputFile);
        ASSERT_TRUE(choose.Box().Seen);
    }
    EXPECT_EQ(Text(Window->edtOutputFile), Folder.File(L"merged.txt"));
}

TEST_F(TWindowTest, CreateWithAnEmptyListOnlyWarns) {
    {
        const TBoxAnswer ok(TBoxAnswer::PressOk());
        Click(*Window->btnCreate);
        ASSERT_TRUE(ok.Box().Seen);
        EXPECT_EQ(ok.Box().Caption, L"Warning");
        EXPECT_EQ(ok.Box().Text, L"You must add at least one input file.");
        EXPECT_TRUE(ok.Box().HasIcon);
    }
    EXPECT_FALSE(Window->IsRunning());
    EXPECT_EQ(Text(Window->btnCreate->Handle()), L"Create");
    EXPECT_EQ(Text(Window->lblStatus), L"Ready");
    EXPECT_TRUE(Enabled(Window->panOutput));
}

struct TRunCase {
    const char* Name;
    bool CaseSensitive;
};

class TWindowRunTest : public TWindowTest, public ::testing::WithParamInterface<TRunCase> {};

// A run from the window: the running state while it goes, then the idle state, the count in the
// status line, and the output's bytes as the model gives them.
TEST_P(TWindowRunTest, RunWritesTheModelsOutput) {
    TfrmMain& w = *Window;
    const std::vector<std::string> inputs = {RandomInput(1, 3000), RandomInput(2, 2000),
                                             "same\r\nSame\r\n\r\nsame\n"};
    std::vector<std::wstring> files;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        files.push_back(Folder.Write(L"in" + std::to_wstring(i) + L".txt", inputs[i]));
    }
    Drop(files);
    const std::wstring output = Folder.File(L"out.txt");
    ::SetWindowTextW(w.edtOutputFile, output.c_str());
    if (GetParam().CaseSensitive) {
        ::SendMessageW(w.chkCaseSensitive, BM_CLICK, 0, 0);
    }

    Click(*w.btnCreate);
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(Text(w.btnCreate->Handle()), L"Abort");
    EXPECT_EQ(&w.btnCreate->Glyph(), w.imgAbort);
    EXPECT_TRUE(Enabled(w.btnCreate->Handle()));
    for (const HWND control : {w.panOutput, w.edtOutputFile, w.rbtnOverwrite, w.chkCaseSensitive,
                               w.btnBrowseOutputFile->Handle()}) {
        EXPECT_FALSE(Enabled(control));
    }
    w.popInputFilesPopup();
    EXPECT_FALSE(MenuItemEnabled(w.popInputFiles, idAddInputFiles));
    // A drop during a run still adds to the list, not to the run.
    Drop({Folder.Write(L"late.txt", "late\r\n")});
    EXPECT_EQ(ListCount(w.lbInputFiles), 4);

    ASSERT_TRUE(WaitUntilIdle());
    const TModelRun model = ModelRun(inputs, GetParam().CaseSensitive);
    EXPECT_EQ(ReadBytes(output), model.Output);
    EXPECT_EQ(Text(w.lblStatus), std::to_wstring(model.Removed) + L" Duplicate(s) removed");
    EXPECT_EQ(Text(w.btnCreate->Handle()), L"Create");
    EXPECT_EQ(&w.btnCreate->Glyph(), w.imgCreate);
    EXPECT_EQ(BarPosition(w.ProgressBar), 0);
    EXPECT_TRUE(Enabled(w.panOutput));
    EXPECT_TRUE(Enabled(w.edtOutputFile));
    w.popInputFilesPopup();
    EXPECT_TRUE(MenuItemEnabled(w.popInputFiles, idAddInputFiles));
}

INSTANTIATE_TEST_SUITE_P(Cases, TWindowRunTest,
                         ::testing::Values(TRunCase{"IgnoringCase", false},
                                           TRunCase{"CaseSensitive", true}),
                         [](const auto& test) { return std::string(test.param.Name); });

// An abort during the writing phase: "aborting..." at once, the button greyed, then the idle
// state with "Aborted by user" and the output as it was.
TEST_F(TWindowTest, AbortLeavesTheOutputAsItWas) {
    TfrmMain& w = *Window;
    Drop({Folder.Write(L"big.txt", ManyLines(200000))});
    const std::wstring output = Folder.Write(L"out.txt", "old\r\n");
    ::SetWindowTextW(w.edtOutputFile, output.c_str());
    Click(*w.btnCreate);
    ASSERT_TRUE(PumpUntil(
        w, [&] { return Text(w.lblStatus) == L"writing unique line(s)..." || !w.IsRunning(); }));
    ASSERT_TRUE(w.IsRunning());
    Click(*w.btnCreate);
    EXPECT_EQ(Text(w.lblStatus), L"aborting...");
    EXPECT_FALSE(Enabled(w.btnCreate->Handle()));
    EXPECT_EQ(Text(w.btnCreate->Handle()), L"Abort");
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Text(w.lblStatus), L"Aborted by user");
    EXPECT_TRUE(Enabled(w.btnCreate->Handle()));
    EXPECT_EQ(Text(w.btnCreate->Handle()), L"Create");
    EXPECT_EQ(ReadBytes(output), "old\r\n");
}

// The timer moves the bar while the run goes: the output is a pipe that takes nothing until the
// bar has moved, so the writing phase lasts as long as that takes. The bar is back at 0 after the
// run, and the pipe got the model's bytes.
TEST_F(TWindowTest, TimerMovesTheBarDuringARun) {
    TfrmMain& w = *Window;
    const std::string input = ManyLines(20000);
    Drop({Folder.Write(L"lines.txt", input)});
    TOutputPipe output;
    ::SetWindowTextW(w.edtOutputFile, output.Path().c_str());
    Click(*w.btnCreate);
    int furthest = 0;
    ASSERT_TRUE(PumpUntil(w, [&] {
        furthest = std::max(furthest, BarPosition(w.ProgressBar));
        if (furthest > 0) {
            output.Drain();
        }
        return !w.IsRunning();
    }));
    EXPECT_GT(furthest, 0);
    EXPECT_LE(furthest, BarMaximum(w.ProgressBar));
    EXPECT_EQ(BarPosition(w.ProgressBar), 0);
    EXPECT_EQ(Text(w.lblStatus), L"0 Duplicate(s) removed");
    EXPECT_EQ(output.Bytes(), ModelRun({input}, false).Output);
}

// Ctrl+Return starts a run from anywhere in the window, Escape asks it to stop, F1 opens the
// About box; the buttons' tooltips name the keys.
TEST_F(TWindowTest, WindowKeysActFromAnyControl) {
    TfrmMain& w = *Window;
    const auto press = [&](HWND target, UINT key, bool control) {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[VK_CONTROL] = control ? 0x80 : 0;
        ::SetKeyboardState(keys);
        ::PostMessageW(target, WM_KEYDOWN, key, 1);
        Pump(w, 50ms);
        keys[VK_CONTROL] = 0;
        ::SetKeyboardState(keys);
    };
    EXPECT_EQ(w.ToolTip(w.btnCreate->Handle()).rfind(L"Create (", 0), 0u);
    EXPECT_NE(w.ToolTip(w.btnCreate->Handle()).find(L"+"), std::wstring::npos);
    EXPECT_EQ(w.ToolTip(w.btnAbout->Handle()).rfind(L"About (", 0), 0u);
    {
        const TBoxAnswer ok(TBoxAnswer::PressOk());
        press(w.edtOutputFile, VK_RETURN, true);
        EXPECT_EQ(ok.Box().Text, L"You must add at least one input file.");
    }
    {
        const TBoxAnswer ok(TBoxAnswer::PressOk());
        press(w.lbInputFiles, VK_F1, false);
        EXPECT_EQ(ok.Box().Caption, L"About");
    }
    Drop({Folder.Write(L"big.txt", ManyLines(200000))});
    const std::wstring output = Folder.Write(L"out.txt", "old\r\n");
    ::SetWindowTextW(w.edtOutputFile, output.c_str());
    press(w.lbInputFiles, VK_RETURN, true);
    ASSERT_TRUE(w.IsRunning());
    EXPECT_EQ(w.ToolTip(w.btnCreate->Handle()).rfind(L"Abort (", 0), 0u);
    ASSERT_TRUE(PumpUntil(
        w, [&] { return Text(w.lblStatus) == L"writing unique line(s)..." || !w.IsRunning(); }));
    press(w.lbInputFiles, VK_ESCAPE, false);
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Text(w.lblStatus), L"Aborted by user");
    EXPECT_EQ(ReadBytes(output), "old\r\n");
}

// A run that could not read an input whole: the run goes on, the status line tells the count,
// the inputs concerned are marked in the list with the reason beside their names until the list
// changes, and a report says what happened without being asked for.
TEST_F(TWindowTest, SkippedAndCutInputsAreMarkedAndReported) {
    TfrmMain& w = *Window;
    const std::wstring kept = Folder.Write(L"kept.txt", "b\r\na\r\n");
    const std::wstring gone = Folder.Write(L"gone.txt", "c\r\n");
    const std::wstring cut = Folder.Write(L"cut.txt", "d\r\ne\r\n\x1A"
                                                      "fgh\r\n");
    Drop({kept, gone, cut});
    ::DeleteFileW(gone.c_str());
    const std::wstring output = Folder.File(L"out.txt");
    ::SetWindowTextW(w.edtOutputFile, output.c_str());
    {
        const TBoxAnswer ok(TBoxAnswer::PressOk());
        Click(*w.btnCreate);
        ASSERT_TRUE(WaitUntilIdle());
        ASSERT_TRUE(PumpUntil(w, [&] { return ok.Box().Seen; }));
        EXPECT_EQ(ok.Box().Caption, L"Wexlin");
        EXPECT_NE(ok.Box().Text.find(L"gone.txt"), std::wstring::npos) << Utf8Of(ok.Box().Text);
        EXPECT_NE(ok.Box().Text.find(L"cut.txt"), std::wstring::npos) << Utf8Of(ok.Box().Text);
    }
    EXPECT_EQ(ReadBytes(output), "a\r\nb\r\nd\r\ne\r\n");
    EXPECT_EQ(Text(w.lblStatus), L"0 Duplicate(s) removed");
    EXPECT_NE(w.ToolTip(w.lblStatus).find(L"Lines written: 4"), std::wstring::npos)
        << Utf8Of(w.ToolTip(w.lblStatus));
    ASSERT_EQ(ListCount(w.lbInputFiles), 3);
    EXPECT_EQ(ListEntry(w.lbInputFiles, 0), kept);
    EXPECT_EQ(ListEntry(w.lbInputFiles, 1).rfind(gone + L"   \u26A0 skipped: ", 0), 0u)
        << Utf8Of(ListEntry(w.lbInputFiles, 1));
    EXPECT_EQ(ListEntry(w.lbInputFiles, 2).rfind(cut + L"   \u26A0 ", 0), 0u)
        << Utf8Of(ListEntry(w.lbInputFiles, 2));
    // A change of the list takes the marks away.
    ::SendMessageW(w.lbInputFiles, LB_SETSEL, TRUE, 0);
    PressKey(w.lbInputFiles, VK_DELETE);
    ASSERT_EQ(ListCount(w.lbInputFiles), 2);
    EXPECT_EQ(ListEntry(w.lbInputFiles, 0), gone);
    EXPECT_EQ(ListEntry(w.lbInputFiles, 1), cut);
}

TEST_F(TWindowTest, AboutBoxShowsTheCaptionAndFiveMoreLines) {
    const TBoxAnswer ok(TBoxAnswer::PressOk());
    Click(*Window->btnAbout);
    ASSERT_TRUE(ok.Box().Seen);
    EXPECT_EQ(ok.Box().Caption, L"About");
    EXPECT_TRUE(ok.Box().HasIcon);
    std::vector<std::wstring> lines;
    std::wstring text = ok.Box().Text;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(L"\r\n", at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::wstring::npos) {
            break;
        }
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], L"Wexlin v0.5");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_TRUE(lines[2].empty());
}

// Windows' separators: "\\", "/" and the drive's ":", so a program in a root folder gives the
// root, and a network path keeps its whole folder.
TEST(TProgramFolder, KeepsEverythingUpToTheLastSeparator) {
    EXPECT_EQ(ProgramFolder("C:\\wexlin.exe"), "C:\\");
    EXPECT_EQ(ProgramFolder("C:wexlin.exe"), "C:");
    EXPECT_EQ(ProgramFolder("\\\\server\\share\\tools\\wexlin.exe"), "\\\\server\\share\\tools\\");
}

// A folder the user may write is the program's own; Program Files is not, whoever may write it.
TEST(TProgramFolder, InstalledProgramsWriteToDocuments) {
    const TTestFolder folder;
    EXPECT_TRUE(IsOwnProgramFolder(folder.Path() + L"\\"));
    EXPECT_EQ(DefaultOutputPath(folder.File(L"wexlin.exe")), folder.File(L"output.txt"));
    wchar_t programFiles[MAX_PATH] = {};
    ASSERT_NE(::GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH), 0u);
    const std::wstring installed = std::wstring(programFiles) + L"\\Wexlin\\wexlin.exe";
    const std::wstring output = DefaultOutputPath(installed);
    EXPECT_EQ(output.rfind(L"\\output.txt"), output.size() - 11);
    EXPECT_EQ(output.find(programFiles), std::wstring::npos) << Utf8Of(output);
    EXPECT_NE(output.find(L"Documents"), std::wstring::npos) << Utf8Of(output);
}

// A change of the monitor's dots per inch (the window moved to another monitor): the font, the
// row height and every control's place scale with it, and the window takes the size the system
// suggests.
TEST_F(TWindowTest, LayoutScalesWithTheMonitorsDotsPerInch) {
    TfrmMain& w = *Window;
    const int dpi = WindowDpi(w.Handle());
    const int newDpi = dpi * 3 / 2;
    RECT outer;
    ::GetWindowRect(w.Handle(), &outer);
    RECT suggested{outer.left, outer.top, outer.left + (outer.right - outer.left) * 3 / 2,
                   outer.top + (outer.bottom - outer.top) * 3 / 2};
    ::SendMessageW(w.Handle(), WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi),
                   reinterpret_cast<LPARAM>(&suggested));
    Pump(w, 100ms);
    RECT client;
    ::GetClientRect(w.Handle(), &client);
    const auto scaled = [&](int pixels) { return ::MulDiv(pixels, newDpi, DesignedDpi); };
    // The controls keep their distances to the edges they are anchored to, scaled.
    const RECT list = PlaceInParent(w.lbInputFiles);
    EXPECT_EQ(list.left, scaled(8));
    EXPECT_EQ(list.top, scaled(24));
    EXPECT_EQ(client.right - list.right, scaled(321) - scaled(313));
    EXPECT_EQ(client.bottom - list.bottom, scaled(217) - scaled(113));
    const RECT about = PlaceInParent(w.btnAbout->Handle());
    EXPECT_EQ(about.right - about.left, scaled(313) - scaled(248));
    EXPECT_EQ(about.bottom - about.top, scaled(209) - scaled(184));
    EXPECT_EQ(client.right - about.right, scaled(321) - scaled(313));
    EXPECT_EQ(::SendMessageW(w.lbInputFiles, LB_GETITEMHEIGHT, 0, 0), scaled(13));
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(w.lblStatus, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    ASSERT_NE(::GetObjectW(font, sizeof(logFont), &logFont), 0);
    EXPECT_EQ(logFont.lfHeight, -scaled(11));
    EXPECT_EQ(std::wstring(logFont.lfFaceName), L"Tahoma");
    MINMAXINFO limits{};
    ::SendMessageW(w.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, scaled(305));
}

// How a child process of a test ended: whether it did in time, and its exit code. One that did
// not is ended here, so that no test leaves a window program behind.
struct TProcessEnd {
    DWORD Waited = WAIT_FAILED;
    DWORD ExitCode = 1;
};

TProcessEnd AwaitProcess(const PROCESS_INFORMATION& process, DWORD milliseconds) {
    TProcessEnd end;
    end.Waited = ::WaitForSingleObject(process.hProcess, milliseconds);
    ::GetExitCodeProcess(process.hProcess, &end.ExitCode);
    if (end.Waited != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return end;
}

// The window program itself: started with the show command for maximized, its window opens
// maximized with its caption; closed while idle, it ends at once with exit code 0.
TEST(TWindowProgram, StartsAsAskedAndEndsWithExitCodeZero) {
    wchar_t program[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"WEXLIN_WINDOW_PROGRAM", program, MAX_PATH) == 0) {
        GTEST_SKIP() << "WEXLIN_WINDOW_PROGRAM does not name wexlin.exe";
    }
    std::wstring path = program;
    if (!path.empty() && path.front() == L'/') {
        // A name of the host's: the drive Z: is its root folder.
        std::replace(path.begin(), path.end(), L'/', L'\\');
        path = L"Z:" + path;
    }
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMAXIMIZED;
    PROCESS_INFORMATION process{};
    ASSERT_NE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process),
              FALSE)
        << Utf8Of(path);
    HWND window = nullptr;
    for (int i = 0; i < 200 && window == nullptr; ++i) {
        ::Sleep(50);
        for (HWND found = ::FindWindowW(MainWindowClass, nullptr); found != nullptr;
             found = ::FindWindowExW(nullptr, found, MainWindowClass, nullptr)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(found, &owner);
            if (owner == process.dwProcessId && ::IsWindowVisible(found) != FALSE) {
                window = found;
            }
        }
    }
    EXPECT_NE(window, nullptr);
    if (window != nullptr) {
        EXPECT_EQ(WindowText(window), L"Wexlin v0.5");
        EXPECT_NE(::IsZoomed(window), FALSE);
        // The main window carries the task bar's button: a window of its own, owned by none.
        EXPECT_EQ(::GetWindow(window, GW_OWNER), nullptr);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    const TProcessEnd end = AwaitProcess(process, 20000);
    EXPECT_EQ(end.Waited, WAIT_OBJECT_0);
    EXPECT_EQ(end.ExitCode, 0u);
}

// The child's part of the closing test: a window whose run is going when it is closed.
int CloseDuringRun(const std::wstring& folder) {
    TfrmMain window;
    frmMain = &window;
    DropFiles(window.lbInputFiles, {folder + L"\\big.txt"});
    ::SetWindowTextW(window.edtOutputFile, (folder + L"\\out.txt").c_str());
    ::SendMessageW(window.btnCreate->Handle(), BM_CLICK, 0, 0);
    if (!window.IsRunning()) {
        return 2;
    }
    ::PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
    return RunApplication(window, SW_SHOWNORMAL);
}

// Closing the window while a run goes ends the process promptly with exit code 0, without a
// box, and the output keeps what it held.
TEST(TWindowClose, ClosingDuringARunEndsTheProcessPromptly) {
    const TTestFolder folder;
    folder.Write(L"big.txt", ManyLines(1000000));
    const std::wstring output = folder.Write(L"out.txt", "old\r\n");
    std::wstring command =
        L"\"" + ModuleFileName() + L"\" --close-during-run \"" + folder.Path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_NE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process),
              FALSE);
    const auto started = std::chrono::steady_clock::now();
    const TProcessEnd end = AwaitProcess(process, 30000);
    const auto taken = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(end.Waited, WAIT_OBJECT_0);
    EXPECT_EQ(end.ExitCode, 0u);
    EXPECT_LT(taken, 10s);
    EXPECT_EQ(ReadBytes(output), "old\r\n");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    if (argc == 3 && std::wstring(argv[1]) == L"--close-during-run") {
        return CloseDuringRun(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
