#pragma once

#include "rtl/unProgressScale.h"
#include "unDpi.h"
#include "unFileDialogs.h"
#include "unGlyphs.h"
#include "unSpeedButton.h"
#include "unWindowsApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSyncGate;
class TWexlin;
class TWindowPoster;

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
// The identifier of the progress timer.
inline constexpr UINT_PTR ProgressTimerId = 1;
// The window's class name, by which tests and the installer's checks find it.
inline constexpr wchar_t MainWindowClass[] = L"TfrmMain";

// The folder of the program file with its trailing separator: everything up to and including
// its last "\" or ":".
std::wstring ProgramFolder(const std::wstring& programFile);

// The output file that the window starts with: "output.txt" in the program's folder where that is
// a folder the user may write and not one of the system's folders for installed programs,
// otherwise in the user's Documents folder.
std::wstring DefaultOutputPath(const std::wstring& programFile);

// Wexlin's only window on Windows: the input list, the output settings, the Create/Abort
// button, the status line, the progress bar and the About box, as native controls. It runs one
// job at a time and handles the job's notifications on its own thread.
class TfrmMain {
public:
    // Creates the window and its controls, hidden; Show shows it.
    TfrmMain();
    ~TfrmMain();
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

    bool IsRunning() const noexcept { return FRunning; }
    // The list's entries, in list order.
    std::vector<std::wstring> InputFiles() const;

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
    bool MenuItemKey(const MSG& message);
    void ShowInputFilesMenu(LPARAM point);
    void MeasureMenuItem(MEASUREITEMSTRUCT& item) const;
    void DrawMenuItem(const DRAWITEMSTRUCT& item) const;

    bool IsListed(const std::wstring& fileName) const;
    void AppendInputFile(const std::wstring& fileName);
    void UpdateInputFileCounter();
    void FitListExtent();

    void StartRun();
    void AbortRun();
    void ReturnToIdle();
    void SetOutputEnabled(bool enabled);
    void SetStatus(const std::wstring& text);

    void JobMaxProgress(TWexlin& sender, std::int64_t value);
    void JobStatus(TWexlin& sender, const std::string& text);
    void JobFinished(TWexlin& sender, std::int64_t count);
    void JobError(TWexlin& sender, const std::string& message);

    HWND FHandle = nullptr;
    HFONT FFont = nullptr;
    int FDpi = DesignedDpi;
    TGlyphs FGlyphs;
    TAnchorLayout FAnchors;
    bool FRunning = false;
    TWexlin* FJob = nullptr; // not owned: the job ends its own life after its final notification
    TProgressScale FProgressScale;
    std::shared_ptr<TWindowPoster> FPoster;
    std::shared_ptr<TSyncGate> FGate;
};

// The main window, set by the program once it has created it.
extern TfrmMain* frmMain;
