#include "unMain.h"

#include "resources/unPictures.h"
#include "rtl/unCallQueue.h"
#include "system/unSystemFile.h"
#include "unCaptionButton.h"
#include "unFileDialogs.h"
#include "unInputFileList.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

TfrmMain* frmMain = nullptr;

namespace {

// Where installed programs live: the distribution's packages below /usr, and this build's own
// installation prefix.
const QStringList InstallationPrefixes = {QStringLiteral("/usr"),
                                          QStringLiteral(WEXLIN_INSTALL_PREFIX)};

constexpr QSize DesignedClient{321, 217};
constexpr QSize DesignedPanel{305, 57};
// The window's outer size never goes below 305 x 236. Its frame is the window manager's: until
// the window manager has framed the window, and where there is none, the room of a standard
// sizing frame and caption stands in for it.
constexpr QSize MinimumOuter{305, 236};
constexpr QSize AssumedFrame{8, 27};
constexpr int FontPixels = 11;
constexpr int RowHeight = 13;
constexpr int ProgressInterval = 500;

// The file names of the system are byte strings; the window shows them as text. On Windows the
// engine takes names in UTF-8 and hands them to the system in UTF-16, so every name fits.
std::string SystemPath(const QString& fileName) {
#if defined(Q_OS_WIN)
    return fileName.toStdString();
#else
    return QFile::encodeName(fileName).toStdString();
#endif
}

QString ShownPath(const std::string& path) {
#if defined(Q_OS_WIN)
    return QString::fromStdString(path);
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The keys that act from anywhere in the window, with the keypad's Enter beside Return.
QList<QKeySequence> KeysOf(TWindowKey key) {
    switch (key) {
    case wkCreate:
        return {
            QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Return)),
            QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter))};
    case wkAbort:
        return {QKeySequence(Qt::Key_Escape)};
    case wkAbout:
        return {QKeySequence(Qt::Key_F1)};
    }
    return {};
}

// A key's name as the platform writes it beside a command, in its own language.
std::string KeyName(TWindowKey key) {
    return KeysOf(key).first().toString(QKeySequence::NativeText).toStdString();
}

// A style whose check marks are wider than the designed sizes allow would cut the end off the
// control's text ("Overwrit"): such a control takes the width its text needs, growing away from
// the edge it keeps.
QRect RoomForText(const QWidget& control, QRect designed, TAnchor keptEdge) {
    const int needed = control.sizeHint().width();
    if (needed > designed.width()) {
        if (keptEdge == akRight) {
            designed.setLeft(designed.right() + 1 - needed);
        } else {
            designed.setWidth(needed);
        }
    }
    return designed;
}

template <class T> T* Named(T* component, const char* name) {
    component->setObjectName(QLatin1String(name));
    return component;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    return Named(new QLabel(text, parent), name);
}

template <class TButton>
TButton* NewGlyphButton(QWidget* parent, const char* name, const QString& text,
                        const QString& picture) {
    auto* button = Named(new TButton(parent), name);
    button->setText(text);
    button->setIcon(QIcon(LoadGlyph(picture)));
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A button with a glyph beside its caption, the two centred together; it looks like an ordinary
// push button and takes no focus.
QPushButton* NewCaptionButton(QWidget* parent, const char* name, const QString& text,
                              const QString& picture) {
    auto* button = NewGlyphButton<TCaptionButton>(parent, name, text, picture);
    button->setAutoDefault(false);
    return button;
}

QLabel* NewPictureHolder(QWidget* parent, const char* name, const QString& picture) {
    auto* holder = Named(new QLabel(parent), name);
    holder->setPixmap(LoadGlyph(picture));
    holder->hide();
    return holder;
}

QAction* NewMenuItem(QWidget* parent, const char* name, const QString& text, const QString& picture,
                     const QKeySequence& shortcut) {
    auto* item = Named(new QAction(QIcon(LoadMaskedPicture(picture)), text, parent), name);
    item->setShortcut(shortcut);
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return item;
}

// Only the checked radio button of the group is a tab stop.
void UpdateTabStop(QRadioButton* button) {
    button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

QPoint CentredOn(const QRect& desktop, const QSize& outer) {
    const int left = desktop.left() + desktop.width() / 2 - outer.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - outer.height() / 2;
    return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}

// Whether folder lies where installed programs live. Folders are compared as the file system
// resolves them, so /bin counts as below /usr where it links there.
bool IsInstallationFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) {
        return false;
    }
    for (const QString& prefix : InstallationPrefixes) {
        const QString root = QFileInfo(prefix).canonicalFilePath();
        if (!root.isEmpty() &&
            (canonical == root || canonical.startsWith(root + QLatin1Char('/')))) {
            return true;
        }
    }
    return false;
}

// Whether folder is a program's folder of its own: one that belongs to the user running the
// program and that the user may write to, outside the folders of installed programs. A folder of
// the system is never one, not even for root, who may write to it.
bool IsOwnProgramFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable() || IsInstallationFolder(folder)) {
        return false;
    }
    return IsOwnedByThisUser(QFile::encodeName(folder).toStdString());
}

// Suspends a widget's redrawing for one batch of changes; it is redrawn once at the end.
class TBatchUpdate {
public:
    explicit TBatchUpdate(QWidget* widget) : FWidget(widget) { FWidget->setUpdatesEnabled(false); }
    ~TBatchUpdate() { FWidget->setUpdatesEnabled(true); }
    TBatchUpdate(const TBatchUpdate&) = delete;
    TBatchUpdate& operator=(const TBatchUpdate&) = delete;

private:
    QWidget* FWidget;
};

} // namespace

QString ProgramFolder(const QString& programFile) {
    return Text(::ProgramFolder(QDir::toNativeSeparators(programFile).toStdString()));
}

QString DefaultOutputPath(const QString& programFile) {
    const QString folder = ProgramFolder(programFile);
    return Text(::DefaultOutputPath(folder.toStdString(), IsOwnProgramFolder(folder),
                                    QDir::toNativeSeparators(QDir::homePath()).toStdString()));
}

TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent), FPoster(std::make_shared<TCallQueue>([this] {
          QMetaObject::invokeMethod(this, "DeliverCalls", Qt::QueuedConnection);
      })) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(Text(wt::Caption));
    setWindowIcon(MainIcon());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(FontPixels);
    setFont(font);
    resize(DesignedClient);
    CreateControls();
    CreateMenu();
    CreateDialogs();
    SetTabOrder();
    ConnectHandlers();
    FRules = std::make_unique<TMainRules>(
        static_cast<TMainView&>(*this),
        [poster = FPoster](std::function<void()> call) { poster->Post(std::move(call)); });
    CreateKeys();

    edtOutputFile->setText(DefaultOutputPath(QCoreApplication::applicationFilePath()));
    PlaceWithFrame(AssumedFrame);
    lbInputFiles->setFocus();
}

TfrmMain::~TfrmMain() {
    ReleaseJob();
    if (frmMain == this) {
        frmMain = nullptr;
    }
}

void TfrmMain::CreateControls() {
    Label1 = NewLabel(this, "Label1", QStringLiteral("Input File(s)"));
    FAnchors.Add(Label1, {8, 8, Label1->sizeHint().width(), 13}, DesignedClient, akLeft | akTop);

    lbInputFiles = Named(new TInputFileList(this, RowHeight), "lbInputFiles");
    lbInputFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The mark of an input that the last run did not read whole fits the row.
    lbInputFiles->setIconSize(QSize(RowHeight - 2, RowHeight - 2));
    lbInputFiles->setAcceptDrops(true);
    FAnchors.Add(lbInputFiles, {8, 24, 305, 89}, DesignedClient,
                 akLeft | akTop | akRight | akBottom);

    lblStatus = NewLabel(this, "lblStatus", QStringLiteral("Ready"));
    FAnchors.Add(lblStatus, {8, 184, 161, 13}, DesignedClient, akLeft | akRight | akBottom);

    btnAbout = NewCaptionButton(this, "btnAbout", QStringLiteral("About"), WexlinPictures::About);
    FAnchors.Add(btnAbout, {248, 184, 65, 25}, DesignedClient, akRight | akBottom);

    btnCreate = NewCaptionButton(this, "btnCreate", Text(wt::Create), WexlinPictures::Create);
    FAnchors.Add(btnCreate, {176, 184, 65, 25}, DesignedClient, akRight | akBottom);

    ProgressBar = Named(new QProgressBar(this), "ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    FAnchors.Add(ProgressBar, {8, 199, 161, 10}, DesignedClient, akLeft | akRight | akBottom);

    lblInputFileCounter = NewLabel(this, "lblInputFileCounter", QStringLiteral("0"));
    lblInputFileCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FAnchors.Add(lblInputFileCounter, {72, 8, 241, 13}, DesignedClient, akLeft | akTop | akRight);

    imgCreate = NewPictureHolder(this, "imgCreate", WexlinPictures::Create);
    FAnchors.Add(imgCreate, {112, 176, 16, 16}, DesignedClient, akLeft | akTop);
    imgAbort = NewPictureHolder(this, "imgAbort", WexlinPictures::Abort);
    FAnchors.Add(imgAbort, {128, 176, 16, 16}, DesignedClient, akLeft | akTop);

    CreateOutputPanel();
    tmrProgress = Named(new QTimer(this), "tmrProgress");
    tmrProgress->setInterval(ProgressInterval);
}

void TfrmMain::CreateOutputPanel() {
    panOutput = Named(new QWidget(this), "panOutput");
    FAnchors.Add(panOutput, {8, 120, 305, 57}, DesignedClient, akLeft | akRight | akBottom);

    Label2 = NewLabel(panOutput, "Label2", QStringLiteral("Output File"));
    FAnchors.Add(Label2, {0, 0, Label2->sizeHint().width(), 13}, DesignedPanel, akLeft | akBottom);

    edtOutputFile = Named(new QLineEdit(panOutput), "edtOutputFile");
    edtOutputFile->setAcceptDrops(false);
    FAnchors.Add(edtOutputFile, {0, 16, 273, 21}, DesignedPanel, akLeft | akRight | akBottom);

    btnBrowseOutputFile = NewGlyphButton<QToolButton>(panOutput, "btnBrowseOutputFile", QString(),
                                                      WexlinPictures::Browse);
    btnBrowseOutputFile->setAutoRaise(true);
    FAnchors.Add(btnBrowseOutputFile, {280, 16, 25, 21}, DesignedPanel, akRight | akBottom);

    rbtnOverwrite =
        Named(new QRadioButton(QStringLiteral("Overwrite"), panOutput), "rbtnOverwrite");
    rbtnOverwrite->setChecked(true);
    const QRect overwrite = RoomForText(*rbtnOverwrite, {0, 40, 65, 17}, akLeft);
    FAnchors.Add(rbtnOverwrite, overwrite, DesignedPanel, akLeft | akBottom);

    rbtnAppend = Named(new QRadioButton(QStringLiteral("Append"), panOutput), "rbtnAppend");
    const int appendLeft = std::max(72, overwrite.right() + 1 + (72 - 65));
    FAnchors.Add(rbtnAppend, RoomForText(*rbtnAppend, {appendLeft, 40, 57, 17}, akLeft),
                 DesignedPanel, akLeft | akBottom);

    chkCaseSensitive =
        Named(new QCheckBox(QStringLiteral("Case Sensitive"), panOutput), "chkCaseSensitive");
    FAnchors.Add(chkCaseSensitive, RoomForText(*chkCaseSensitive, {216, 40, 89, 17}, akRight),
                 DesignedPanel, akRight | akBottom);
}

void TfrmMain::CreateMenu() {
    popInputFiles = Named(new QMenu(this), "popInputFiles");
    popInputFiles->setFont(font());
    mnuAddInputFiles = NewMenuItem(this, "mnuAddInputFiles", QStringLiteral("Add"),
                                   WexlinPictures::MenuAdd, QKeySequence(Qt::Key_Insert));
    mnuDeleteInputFiles = NewMenuItem(this, "mnuDeleteInputFiles", QStringLiteral("Delete"),
                                      WexlinPictures::MenuDelete, QKeySequence(Qt::Key_Delete));
    mnuClearInputFiles =
        NewMenuItem(this, "mnuClearInputFiles", QStringLiteral("Clear"), WexlinPictures::MenuClear,
                    QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Delete)));
    popInputFiles->addAction(mnuAddInputFiles);
    N1 = Named(popInputFiles->addSeparator(), "N1");
    popInputFiles->addAction(mnuDeleteInputFiles);
    popInputFiles->addAction(mnuClearInputFiles);
    // The list carries the same items, so that their keys act while it has the focus.
    lbInputFiles->addActions({mnuAddInputFiles, mnuDeleteInputFiles, mnuClearInputFiles});
}

void TfrmMain::CreateDialogs() {
    odlgInputFiles = NewFileDialog(this, "odlgInputFiles", QFileDialog::AcceptOpen);
    odlgInputFiles->setFileMode(QFileDialog::ExistingFiles);
    sdlgOutputFile = NewFileDialog(this, "sdlgOutputFile", QFileDialog::AcceptSave);
    sdlgOutputFile->setFileMode(QFileDialog::AnyFile);
    sdlgOutputFile->setOption(QFileDialog::DontConfirmOverwrite);
}

void TfrmMain::SetTabOrder() {
    setTabOrder(lbInputFiles, edtOutputFile);
    setTabOrder(edtOutputFile, rbtnOverwrite);
    setTabOrder(rbtnOverwrite, rbtnAppend);
    setTabOrder(rbtnAppend, chkCaseSensitive);
    UpdateTabStop(rbtnOverwrite);
    UpdateTabStop(rbtnAppend);
}

void TfrmMain::ConnectHandlers() {
    connect(btnBrowseOutputFile, &QToolButton::clicked, this, &TfrmMain::btnBrowseOutputFileClick);
    connect(mnuAddInputFiles, &QAction::triggered, this, &TfrmMain::mnuAddInputFilesClick);
    connect(mnuDeleteInputFiles, &QAction::triggered, this, &TfrmMain::mnuDeleteInputFilesClick);
    connect(mnuClearInputFiles, &QAction::triggered, this, &TfrmMain::mnuClearInputFilesClick);
    connect(popInputFiles, &QMenu::aboutToShow, this, &TfrmMain::popInputFilesPopup);
    connect(btnCreate, &QPushButton::clicked, this, &TfrmMain::btnCreateClick);
    connect(tmrProgress, &QTimer::timeout, this, &TfrmMain::tmrProgressTimer);
    connect(btnAbout, &QPushButton::clicked, this, &TfrmMain::btnAboutClick);
    for (QRadioButton* button : {rbtnOverwrite, rbtnAppend}) {
        connect(button, &QRadioButton::toggled, this, [button] { UpdateTabStop(button); });
    }
    lbInputFiles->installEventFilter(this);
    lbInputFiles->viewport()->installEventFilter(this);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitToFrame();
}

void TfrmMain::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitToFrame();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    FAnchors.Apply();
    QWidget::resizeEvent(event);
    FitToFrame();
}

// The window manager frames the window some time after it is shown; from then on the outer
// minimum size holds with its real frame, and the window is centred once more with it.
void TfrmMain::FitToFrame() {
    if (FFramed || !isVisible()) {
        return;
    }
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) {
        return;
    }
    FFramed = true;
    PlaceWithFrame(frame);
}

// A frame without a caption would leave a minimum taller than the designed client area; the
// window keeps the size it was designed with all the same.
void TfrmMain::PlaceWithFrame(const QSize& frame) {
    setMinimumSize((MinimumOuter - frame).boundedTo(DesignedClient));
    // A window that starts maximized or minimized keeps the place the window manager gave it.
    if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) {
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(CentredOn(screen->virtualGeometry(), size() + frame));
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    ReleaseJob();
    QWidget::closeEvent(event);
}

void TfrmMain::ReleaseJob() noexcept {
    if (FRules) {
        FRules->Close();
    }
    FPoster->Close();
    tmrProgress->stop();
}

void TfrmMain::DeliverCalls() {
    // Each call comes with a request of its own; the oldest call runs.
    if (const std::function<void()> call = FPoster->Take()) {
        call();
    }
}

void TfrmMain::btnBrowseOutputFileClick() {
    const QStringList chosen = RunFileDialog(*sdlgOutputFile, FLastOutputFile);
    if (!chosen.isEmpty()) {
        edtOutputFile->setText(QDir::toNativeSeparators(chosen.first()));
    }
}

// ---- the input list

void TfrmMain::mnuAddInputFilesClick() {
    const QStringList chosen = RunFileDialog(*odlgInputFiles, FLastInputFile);
    if (chosen.isEmpty()) {
        return;
    }
    std::vector<std::string> paths;
    for (const QString& fileName : chosen) {
        paths.push_back(SystemPath(QDir::toNativeSeparators(fileName)));
    }
    FRules->AddInputFiles(paths);
}

void TfrmMain::mnuDeleteInputFilesClick() {
    std::vector<std::size_t> rows;
    for (int row = 0; row < lbInputFiles->count(); ++row) {
        if (lbInputFiles->item(row)->isSelected()) {
            rows.push_back(static_cast<std::size_t>(row));
        }
    }
    FRules->DeleteInputFiles(rows);
}

void TfrmMain::mnuClearInputFilesClick() {
    FRules->ClearInputFiles();
}

void TfrmMain::popInputFilesPopup() {
    const TMenuState state =
        FRules->MenuState(static_cast<std::size_t>(lbInputFiles->selectedItems().size()));
    mnuAddInputFiles->setEnabled(state.Add);
    mnuDeleteInputFiles->setEnabled(state.Delete);
    mnuClearInputFiles->setEnabled(state.Clear);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (lbInputFiles != nullptr) {
        if (watched == lbInputFiles && InputFilesEvent(event)) {
            return true;
        }
        if (watched == lbInputFiles->viewport() && InputFilesViewportEvent(event)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TfrmMain::InputFilesEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return InputFilesShortcutOverride(static_cast<QKeyEvent*>(event));
    case QEvent::KeyPress:
        // An enabled item's key never arrives here: its shortcut has taken it. A disabled
        // item's key is used up, so it does not reach the list.
        return MenuItemForKey(*static_cast<QKeyEvent*>(event)) != nullptr;
    case QEvent::ContextMenu: {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        ShowInputFilesMenu(menuEvent->reason() == QContextMenuEvent::Mouse
                               ? menuEvent->globalPos()
                               : lbInputFiles->mapToGlobal(QPoint(0, 0)));
        return true;
    }
    default:
        return false;
    }
}

bool TfrmMain::InputFilesViewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Only files are taken, and only as a copy: the file manager must never take a drop on
        // the list for a move. The list's own drag handling would refuse them.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            WMDropFiles(drop->mimeData()->urls());
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The right button opens the menu for the entries selected, and leaves the selection
        // alone: Delete then removes what the user had chosen, not the entry under the pointer.
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        ShowInputFilesMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

bool TfrmMain::InputFilesShortcutOverride(QKeyEvent* event) {
    const QAction* item = MenuItemForKey(*event);
    if (item == nullptr) {
        return false;
    }
    popInputFilesPopup();
    if (item->isEnabled()) {
        return false; // the shortcut fires as usual
    }
    event->accept();
    return true;
}

QAction* TfrmMain::MenuItemForKey(const QKeyEvent& event) const {
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    for (QAction* item : {mnuAddInputFiles, mnuDeleteInputFiles, mnuClearInputFiles}) {
        if (item->shortcut() == pressed) {
            return item;
        }
    }
    return nullptr;
}

void TfrmMain::ShowInputFilesMenu(const QPoint& globalPos) {
    popInputFiles->popup(globalPos);
}

void TfrmMain::WMDropFiles(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            paths.push_back(SystemPath(QDir::toNativeSeparators(url.toLocalFile())));
        }
    }
    FRules->DropInputFiles(paths);
}

// Ctrl+Return, Escape and F1 act wherever the focus is in the window; the list's menu keys
// only while the list has it.
void TfrmMain::CreateKeys() {
    for (const TWindowKey key : {wkCreate, wkAbort, wkAbout}) {
        for (const QKeySequence& sequence : KeysOf(key)) {
            auto* shortcut = new QShortcut(sequence, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this,
                    [this, key] { FRules->KeyPressed(key); });
        }
    }
    btnAbout->setToolTip(Text(TMainRules::ButtonTip(wt::About, KeyName(wkAbout))));
    btnCreate->setToolTip(Text(TMainRules::ButtonTip(wt::Create, KeyName(wkCreate))));
}

// ---- run control

void TfrmMain::btnCreateClick() {
    FRules->CreateClicked();
}

void TfrmMain::tmrProgressTimer() {
    FRules->TimerTick();
}

void TfrmMain::btnAboutClick() {
    FRules->AboutClicked();
}

// ---- what the rules show

void TfrmMain::InputFilesAppended(std::size_t first) {
    const TBatchUpdate batch(lbInputFiles);
    const std::vector<TInputEntry>& entries = FRules->InputFiles();
    for (std::size_t row = first; row < entries.size(); ++row) {
        const QString fileName = ShownPath(entries[row].Path);
        auto* item = new QListWidgetItem(fileName, lbInputFiles);
        item->setSizeHint(
            QSize(lbInputFiles->fontMetrics().horizontalAdvance(fileName) + 6, RowHeight));
    }
}

void TfrmMain::InputFilesRemoved(const std::vector<std::size_t>& rows) {
    for (const std::size_t row : rows) {
        const std::unique_ptr<QListWidgetItem> removed(
            lbInputFiles->takeItem(static_cast<int>(row)));
    }
}

void TfrmMain::InputFilesCleared() {
    lbInputFiles->clear();
}

// An entry that the last run could not read whole shows the warning sign before its name, and
// says why to whoever points at it or reads it out.
void TfrmMain::InputMarksChanged() {
    const std::vector<TInputEntry>& entries = FRules->InputFiles();
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const int rows = std::min(lbInputFiles->count(), static_cast<int>(entries.size()));
    for (int row = 0; row < rows; ++row) {
        QListWidgetItem* item = lbInputFiles->item(row);
        const TInputEntry& entry = entries[static_cast<std::size_t>(row)];
        const QString reason = Text(entry.Reason);
        item->setIcon(entry.Mark == imNone ? QIcon() : warning);
        item->setToolTip(reason);
        item->setData(Qt::AccessibleDescriptionRole, reason);
    }
}

void TfrmMain::ShowCounter(const std::string& text) {
    lblInputFileCounter->setText(Text(text));
}

void TfrmMain::ShowStatus(const TStatusView& status) {
    lblStatus->setText(Text(status.Text));
    lblStatus->setToolTip(Text(status.Details));
    lblStatus->setAccessibleDescription(Text(status.Details));
}

// The bar ignores a value outside its range, so the value is brought into it first. A range of
// 0 to 0 draws the busy style.
void TfrmMain::ShowProgress(const TProgressView& bar) {
    if (bar.Busy) {
        ProgressBar->setRange(0, 0);
        return;
    }
    ProgressBar->setRange(0, bar.Maximum);
    ProgressBar->setValue(std::clamp(bar.Position, 0, bar.Maximum));
}

void TfrmMain::ShowRunControls(const TRunControls& controls) {
    panOutput->setEnabled(controls.PanelEnabled);
    btnCreate->setText(Text(controls.ButtonCaption));
    btnCreate->setIcon(QIcon((controls.Glyph == bgCreate ? imgCreate : imgAbort)->pixmap()));
    if (btnCreate->isEnabled() != controls.ButtonEnabled) {
        btnCreate->setEnabled(controls.ButtonEnabled);
    }
    btnCreate->setToolTip(
        Text(TMainRules::ButtonTip(controls.ButtonCaption, KeyName(controls.Key))));
    if (controls.TimerOn) {
        if (!tmrProgress->isActive()) {
            tmrProgress->start();
        }
    } else {
        tmrProgress->stop();
    }
}

TRunSettings TfrmMain::RunSettings() const {
    return {SystemPath(edtOutputFile->text()), rbtnOverwrite->isChecked() ? omOverwrite : omAppend,
            chkCaseSensitive->isChecked()};
}

void TfrmMain::ShowWarning(const std::string& caption, const std::string& text) {
    QMessageBox::warning(this, Text(caption), Text(text));
}

void TfrmMain::ShowAbout() {
    const TfrmMain& mainWindow = frmMain != nullptr ? *frmMain : *this;
    QMessageBox::information(this, Text(wt::About),
                             Text(TMainRules::AboutText(mainWindow.windowTitle().toStdString())));
}

// A box of its own that does not hold the job's thread: the window goes on taking input.
void TfrmMain::ShowReport(const TRunReport& report) {
    QStringList lines;
    for (const std::string& line : report.Lines) {
        lines.push_back(Text(line));
    }
    if (FReport != nullptr) {
        FReport->close(); // the report of an earlier run
    }
    auto* box = new QMessageBox(QMessageBox::Warning, Text(report.Caption), lines.join(u'\n'),
                                QMessageBox::Ok, this);
    FReport = box;
    box->setObjectName(QStringLiteral("msgReport"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}
