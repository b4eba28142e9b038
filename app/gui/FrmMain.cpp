/*
 * Builds the archive window: a path bar, the list and a statistics line stacked vertically, plus a
 * toolbar and File and View menus. Toolbar buttons, menu items and list keys all end in the same
 * request signals. The busy flag set by SetBusy decides whether those signals go out at all.
 * listFiles_Change keeps the Extract captions and the Delete enabling in line with the number of
 * selected rows. It runs on every selection change, at construction and when the window stops
 * being busy.
 */
#include "app/gui/FrmMain.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/core/Formatting.h"
#include "app/core/MacForm.h"
#include "app/gui/Artwork.h"

namespace {
// With details on, the window is widened to at least this many pixels.
constexpr int kWidthWithDetails = 760;
}

FrmMain::FrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  setWindowTitle("Untitled Archive");
  setMinimumSize(564, 250);
  setMaximumSize(32000, 32000);
  resize(564, 250);
  // A document window with no close button: the archive window lives as long
  // as the program.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint |
                 Qt::CustomizeWindowHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(217, 217, 217));
  setPalette(pal);
  setAutoFillBackground(true);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pathBar = new QWidget(central);
  pathBar->setObjectName("pathBar");
  auto* pathLayout = new QHBoxLayout(pathBar);
  pathLayout->setContentsMargins(2, 1, 2, 1);
  upButton = new QToolButton(pathBar);
  upButton->setObjectName("upButton");
  upButton->setText("Up");
  upButton->setToolTip("The folder above (Backspace)");
  upButton->setAutoRaise(true);
  pathLayout->addWidget(upButton);
  lblPath = new QLabel(pathBar);
  lblPath->setObjectName("lblPath");
  lblPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pathLayout->addWidget(lblPath, 1);
  // Hidden until SetFolder gets a non-empty folder.
  pathBar->hide();
  layout->addWidget(pathBar);
  listFiles = new FSGradientListbox(central);
  listFiles->setObjectName("listFiles");
  layout->addWidget(listFiles, 1);
  lblStats = new QLabel(central);
  lblStats->setObjectName("lblStats");
  QFont statsFont = lblStats->font();
  statsFont.setPixelSize(11);  // classic Mac points: one point a pixel
  lblStats->setFont(statsFont);
  lblStats->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblStats->setStyleSheet("color: black");
  lblStats->setContentsMargins(2, 0, 2, 0);
  // At the narrowest window the line takes two lines rather than lose its end.
  lblStats->setWordWrap(true);
  lblStats->setMinimumHeight(16);
  layout->addWidget(lblStats);
  setCentralWidget(central);

  buildToolbar();
  buildMenu();
  connect(listFiles, &QTreeWidget::itemSelectionChanged, this, &FrmMain::listFiles_Change);
  connect(listFiles, &FSGradientListbox::ItemsDropped, this, &FrmMain::ItemsDropped);
  connect(listFiles, &FSGradientListbox::RowActivated, this, [this](const ListRow& row) {
    // While busy, list activation and the Up key are swallowed here even though the list itself
    // stays enabled.
    if (!busy) emit RowActivated(row);
  });
  connect(listFiles, &FSGradientListbox::UpRequested, this, [this] {
    if (!busy) emit FolderUpRequested();
  });
  connect(listFiles, &FSGradientListbox::DeleteKeyPressed, this, [this] {
    // The Delete key also needs the Delete action enabled, and so needs a selection.
    if (!busy && toolDeleteFile->isEnabled()) emit DeleteRequested();
  });
  connect(upButton, &QToolButton::clicked, this, [this] {
    if (!busy) emit FolderUpRequested();
  });
  // Sets the initial captions and disables Delete, since nothing is selected yet.
  listFiles_Change();
}

void FrmMain::buildToolbar() {
  toolbar = addToolBar("Toolbar");
  toolbar->setObjectName("toolbar");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar->setIconSize(QSize(32, 32));
  // The toolbar actions emit the same request signals as the matching File menu items.
  toolNewArchive = toolbar->addAction(artwork::Toolbar(artwork::ToolIcon::NewArchive), "New Archive");
  toolAddFile = toolbar->addAction(artwork::Toolbar(artwork::ToolIcon::AddFile), "Add File");
  toolAddFolder = toolbar->addAction(artwork::Toolbar(artwork::ToolIcon::AddFolder), "Add Folder");
  toolDeleteFile = toolbar->addAction(artwork::Toolbar(artwork::ToolIcon::DeleteFile), "Delete File");
  // Stays off until listFiles_Change sees a selected row.
  toolDeleteFile->setEnabled(false);
  // A flexible space pushes the extract item to the right edge.
  auto* spacer = new QWidget(toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(spacer);
  toolExtract = toolbar->addAction(artwork::Toolbar(artwork::ToolIcon::Extract), "Extract All");

  connect(toolNewArchive, &QAction::triggered, this, &FrmMain::NewArchiveRequested);
  connect(toolAddFile, &QAction::triggered, this, &FrmMain::AddFileRequested);
  connect(toolAddFolder, &QAction::triggered, this, &FrmMain::AddFolderRequested);
  connect(toolDeleteFile, &QAction::triggered, this, &FrmMain::DeleteRequested);
  connect(toolExtract, &QAction::triggered, this, &FrmMain::ExtractRequested);
}

void FrmMain::buildMenu() {
  FileMenu = menuBar()->addMenu("&File");
  FileMenu->setObjectName("FileMenu");
  auto add = [this](const char* caption, const QKeySequence& shortcut) {
    QAction* action = FileMenu->addAction(caption);
    action->setShortcut(shortcut);
    return action;
  };
  FileNewArchive = add("New Archive", QKeySequence("Ctrl+N"));
  FileOpenArchive = add("Open Archive", QKeySequence("Ctrl+O"));
  FileMenu->addSeparator();
  FileExtractAll = add("Extract All", QKeySequence("Ctrl+E"));
  FileTestArchive = add("Test Archive", QKeySequence("Ctrl+T"));
  FileMenu->addSeparator();
  FileAddFiletoArchive = add("Add File to Archive", QKeySequence("Ctrl+F"));
  FileAddFoldertoArchive = add("Add Folder to Archive", QKeySequence("Ctrl+Shift+F"));
  buildFormMenu();
  FileMenu->addSeparator();
  // No shortcut here; the Delete key reaches DeleteRequested through the list.
  FileDeleteFileFolder = add("Delete File/Folder", QKeySequence());
  FileMenu->addSeparator();
  AppleAboutPellarc = add("About Pellarc", QKeySequence());
  // On macOS, Qt moves the items with these roles into the application menu.
  AppleAboutPellarc->setMenuRole(QAction::AboutRole);
  FileQuit = add("Quit", QKeySequence("Ctrl+Q"));
  FileQuit->setMenuRole(QAction::QuitRole);

  connect(FileNewArchive, &QAction::triggered, this, &FrmMain::NewArchiveRequested);
  connect(FileOpenArchive, &QAction::triggered, this, &FrmMain::OpenArchiveRequested);
  connect(FileExtractAll, &QAction::triggered, this, &FrmMain::ExtractRequested);
  connect(FileAddFiletoArchive, &QAction::triggered, this, &FrmMain::AddFileRequested);
  connect(FileAddFoldertoArchive, &QAction::triggered, this, &FrmMain::AddFolderRequested);
  connect(FileDeleteFileFolder, &QAction::triggered, this, &FrmMain::DeleteRequested);
  connect(AppleAboutPellarc, &QAction::triggered, this, &FrmMain::AboutRequested);
  connect(FileQuit, &QAction::triggered, this, &FrmMain::QuitRequested);
  connect(FileTestArchive, &QAction::triggered, this, &FrmMain::TestRequested);
  // Before the menu opens, the busy and selection rules are applied again to the items most likely
  // to be out of date.
  connect(FileMenu, &QMenu::aboutToShow, this, &FrmMain::enableMenuItems);

  ViewMenu = menuBar()->addMenu("&View");
  ViewMenu->setObjectName("ViewMenu");
  ViewMacDetails = ViewMenu->addAction("Show Mac Details");
  ViewMacDetails->setCheckable(true);
  ViewMacDetails->setChecked(false);
  connect(ViewMacDetails, &QAction::toggled, this, [this](bool shown) {
    // Six columns need more room than the window's narrowest width gives.
    if (shown && width() < kWidthWithDetails) resize(kWidthWithDetails, height());
    listFiles->SetMacDetailsShown(shown);
    // Emitted after the list has shown or hidden its columns.
    emit MacDetailsToggled(shown);
  });
}

// How added files with forks are stored: one MacBinary entry each, or the
// data fork plus a "__MACOSX/._NAME" entry that macOS and every other tool
// understand. The choice lasts while the program runs.
void FrmMain::buildFormMenu() {
  FileStoreMacFilesAs = FileMenu->addMenu("Store Mac Files As");
  auto* forms = new QActionGroup(FileStoreMacFilesAs);
  FileFormMacBinary = FileStoreMacFilesAs->addAction("MacBinary");
  FileFormMacOS = FileStoreMacFilesAs->addAction("macOS (__MACOSX)");
  for (QAction* action : {FileFormMacBinary, FileFormMacOS}) {
    action->setCheckable(true);
    forms->addAction(action);
  }
  // The check mark starts from the current form setting, which lasts while the program runs, so a
  // rebuilt menu shows the choice already made.
  const bool macos = AddForm() == ZipArchive::ForkForm::MacOSX;
  (macos ? FileFormMacOS : FileFormMacBinary)->setChecked(true);
  connect(FileFormMacBinary, &QAction::triggered, this,
          [] { SetAddForm(ZipArchive::ForkForm::MacBinary); });
  connect(FileFormMacOS, &QAction::triggered, this,
          [] { SetAddForm(ZipArchive::ForkForm::MacOSX); });
}

// The actions SetBusy turns off. About, Quit and the two form choices are not in the list and stay
// usable during a command.
QList<QAction*> FrmMain::commands() const {
  return {toolNewArchive,       toolAddFile,        toolAddFolder,        toolDeleteFile,
          toolExtract,          FileNewArchive,     FileOpenArchive,      FileExtractAll,
          FileTestArchive,      FileAddFiletoArchive, FileAddFoldertoArchive,
          FileDeleteFileFolder, ViewMacDetails};
}

void FrmMain::SetBusy(bool b) {
  busy = b;
  for (QAction* action : commands()) action->setEnabled(!b);
  upButton->setEnabled(!b);
  // Drags out and drops in are also stopped while busy, because either one would start work on the
  // archive.
  listFiles->setDragEnabled(!b);
  listFiles->setAcceptDrops(!b);
  // Deleting needs a selection as well.
  if (!b) listFiles_Change();
}

void FrmMain::SetFolder(const QString& folder) {
  // A folder "docs/" shows as "/docs/".
  lblPath->setText("/" + folder);
  pathBar->setVisible(!folder.isEmpty());
}

void FrmMain::listFiles_Change() {
  // ExtractCaption picks the Extract wording from the number of selected rows, and both the
  // toolbar and menu captions get it.
  const int n = static_cast<int>(listFiles->selectedItems().size());
  const QString caption = QString::fromStdString(ExtractCaption(n));
  toolExtract->setText(caption);
  FileExtractAll->setText(caption);
  toolDeleteFile->setEnabled(n > 0 && !busy);
  FileDeleteFileFolder->setEnabled(n > 0 && !busy);
}

void FrmMain::enableMenuItems() {
  AppleAboutPellarc->setEnabled(true);
  FileAddFiletoArchive->setEnabled(!busy);
  FileAddFoldertoArchive->setEnabled(!busy);
  FileExtractAll->setEnabled(!busy);
  FileTestArchive->setEnabled(!busy);
  // New Archive and Open Archive are left as SetBusy set them.
  FileDeleteFileFolder->setEnabled(!busy && !listFiles->selectedItems().isEmpty());
}

void FrmMain::closeEvent(QCloseEvent* event) {
  // The window has no close button; a window manager that closes it anyway
  // ends the program, as Quit does.
  event->ignore();
  // Quitting goes through the same signal as the Quit item, so the application object decides when
  // the program ends.
  emit QuitRequested();
}
