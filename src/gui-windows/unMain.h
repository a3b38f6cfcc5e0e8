#pragma once

#include "unDpi.h"
#include "unFileDialogs.h"
#include "unGlyphs.h"
#include "unOutputFolder.h"
#include "unSpeedButton.h"
#include "unWindowsApi.h"
#include "window/unMainRules.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TCallQueue;

// The identifiers of the window's controls and menu items, as their WM_COMMAND carries them.
// None is IDOK or IDCANCEL, which the dialog manager sends for Return and Escape.
enum TControlId : int {
    idInputFiles = 100,
    idStatus,
    idAbout,
    idCreate,
    idProgressBar,
    idInputFileCounter,
    idOutputPanel,
    idOutputLabel,
    idOutputFile,
    idBrowseOutputFile,
    idOverwrite,
    idAppend,
    idCaseSensitive,
    idInputLabel,
    idAddInputFiles = 200,
    idDeleteInputFiles,
    idClearInputFiles,
};

// The message by which a job's thread has a call run on the window's thread.
inline constexpr UINT WM_WEXLIN_CALL = WM_APP + 1;
// The message by which the window shows a run's report once the run's last notification has
// been handled.
inline constexpr UINT WM_WEXLIN_REPORT = WM_APP + 2;
// The identifier of the progress timer.
inline constexpr UINT_PTR ProgressTimerId = 1;
// The window's class name, by which tests and the installer's checks find it.
inline constexpr wchar_t MainWindowClass[] = L"TfrmMain";

// Wexlin's only window on Windows: the input list, the output settings, the Create/Abort
// button, the status line, the progress bar and the About box, as native controls. It draws
// what the window's rules decide and forwards the user's actions to them; the job's
// notifications reach the rules on the window's thread through the window's own message.
class TfrmMain final : private TMainView {
public:
    // Creates the window and its controls, hidden; Show shows it.
    TfrmMain();
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    HWND Handle() const noexcept { return FHandle; }
    // Shows the window as the process was asked to (normal, maximized or minimized).
    void Show(int showCommand);
    // Handles the window's own keys for a message of the loop; true when it used the message up.
    bool PreTranslateMessage(const MSG& message);
    // Lets a running job go: asks it to abort and stops handling its notifications, so that
    // nothing it raises reaches this window any more. Done when the loop ends.
    void ReleaseJob() noexcept;

    // The window's components; the window owns them.
    HWND Label1 = nullptr;
    HWND lbInputFiles = nullptr;
    HWND lblStatus = nullptr;
    std::unique_ptr<TSpeedButton> btnAbout;
    std::unique_ptr<TSpeedButton> btnCreate;
    HWND ProgressBar = nullptr;
    HWND lblInputFileCounter = nullptr;
    const TGlyph* imgCreate = nullptr;
    const TGlyph* imgAbort = nullptr;
    HMENU popInputFiles = nullptr;
    TFileDialog odlgInputFiles{TFileDialog::fdOpenFiles};
    TFileDialog sdlgOutputFile{TFileDialog::fdSaveFile};
    HWND panOutput = nullptr;
    HWND Label2 = nullptr;
    HWND edtOutputFile = nullptr;
    std::unique_ptr<TSpeedButton> btnBrowseOutputFile;
    HWND rbtnOverwrite = nullptr;
    HWND rbtnAppend = nullptr;
    HWND chkCaseSensitive = nullptr;

    void btnBrowseOutputFileClick();
    void mnuAddInputFilesClick();
    void mnuDeleteInputFilesClick();
    void mnuClearInputFilesClick();
    void popInputFilesPopup();
    void btnCreateClick();
    void tmrProgressTimer();
    void btnAboutClick();
    // The handler of the shell's WM_DROPFILES on the list; releases the drop data.
    void WMDropFiles(HDROP drop);

    bool IsRunning() const noexcept { return FRules->Running(); }
    const TMainRules& Rules() const noexcept { return *FRules; }
    // The tooltip a control shows (the buttons' keys, the status line's whole text and report).
    std::wstring ToolTip(HWND control) const;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    static LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK InputFilesProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam, UINT_PTR id, DWORD_PTR self);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT InputFilesProc(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int code);
    void ShowFailure(const std::string& message);

    void CreateControls();
    void CreateOutputPanel();
    void CreateMenu();
    void ApplyDpi(int dpi);
    void FitLabel(HWND label);
    void FitChoices();
    void PlaceOnDesktop();
    void UpdateTabStops();
    void CreateToolTips();
    void SetToolTip(HWND control, const std::wstring& text);
    bool MenuItemKey(const MSG& message);
    void ShowInputFilesMenu(LPARAM point);
    void MeasureMenuItem(MEASUREITEMSTRUCT& item) const;
    void DrawMenuItem(const DRAWITEMSTRUCT& item) const;

    std::wstring EntryText(const TInputEntry& entry) const;
    void FitListExtent();
    void SetOutputEnabled(bool enabled);
    bool WindowKey(const MSG& message);
    void ShowPendingReport();

    // What the rules ask the window to show.
    void InputFilesAppended(std::size_t first) override;
    void InputFilesRemoved(const std::vector<std::size_t>& rows) override;
    void InputFilesCleared() override;
    void InputMarksChanged() override;
    void ShowCounter(const std::string& text) override;
    void ShowStatus(const TStatusView& status) override;
    void ShowProgress(const TProgressView& bar) override;
    void ShowRunControls(const TRunControls& controls) override;
    TRunSettings RunSettings() const override;
    void ShowWarning(const std::string& caption, const std::string& text) override;
    void ShowAbout() override;
    void ShowReport(const TRunReport& report) override;

    HWND FHandle = nullptr;
    HFONT FFont = nullptr;
    int FDpi = DesignedDpi;
    TGlyphs FGlyphs;
    TAnchorLayout FAnchors;
    HWND FToolTips = nullptr;
    bool FTimerOn = false;
    bool FBusy = false;
    std::vector<TRunReport> FPendingReports;
    std::map<HWND, std::wstring> FToolTipTexts;
    std::shared_ptr<TCallQueue> FPoster;
    std::unique_ptr<TMainRules> FRules;
};

// The main window, set by the program once it has created it.
extern TfrmMain* frmMain;
