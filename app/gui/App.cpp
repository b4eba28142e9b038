/*
 * Connects the Qt main window to the application logic and answers its UserInterface calls with Qt
 * dialogs, message boxes and a progress sheet. Each window signal becomes a command run through
 * runCommand, which marks the window busy and refuses a second command while one runs; commands
 * call into module1, which calls back here for questions, progress and the file list. The progress
 * sheet, Quit and StopRequested share stopRequested: Cancel or a Quit during a command sets it,
 * and the running command sees it at its next StopRequested call. Opening or dragging rows
 * extracts them into numbered folders under one temporary directory made on first use.
 */
#include "app/gui/App.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>
#include <vector>

#include "app/core/FileKinds.h"

namespace {

FolderItem toItem(const QString& path) { return FolderItem(path.toStdString()); }

// Lists archives and the folders to reach them, nothing else.
class ArchiveFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // Rows come from a QFileSystemModel; with any other source model every row is shown. A row is
  // kept when OpenDialogShows accepts its file name, given whether it is a folder.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!fs) return true;
    QModelIndex index = fs->index(row, 0, parent);
    return OpenDialogShows(fs->fileName(index).toStdString(), fs->isDir(index));
  }
};

// A file dialog with our texts: the title, the prompt above the file list and
// the caption of the action button.
std::optional<FolderItem> runDialog(QWidget* parent, const DialogText& text,
                                    QFileDialog::FileMode mode, bool save, bool archivesOnly,
                                    const std::function<bool(QString&)>& acceptName = {}) {
  // Qt's own dialog rather than the native one, so that its grid layout can take the prompt label
  // and the proxy model can filter the list.
  QFileDialog dialog(parent, QString::fromStdString(text.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The name may still change (acceptName): the question about replacing
  // comes once the name is final.
  if (acceptName) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!text.actionButton.empty()) {
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(text.actionButton));
  }
  if (!text.suggestedName.empty()) dialog.selectFile(QString::fromStdString(text.suggestedName));
  if (archivesOnly) dialog.setProxyModel(new ArchiveFilter(&dialog));
  // The prompt goes in a new row below the existing ones, spanning every column (a column span of
  // -1); if the layout is not a grid, the prompt is left out.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && !text.prompt.empty()) {
    grid->addWidget(new QLabel(QString::fromStdString(text.prompt), &dialog), grid->rowCount(), 0,
                    1, -1);
  }
  // The dialog opens again whenever acceptName refuses the name; Cancel or an empty selection
  // returns none. acceptName may rewrite the name, and the rewritten one is what is returned.
  while (true) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    QString name = dialog.selectedFiles().first();
    if (!acceptName || acceptName(name)) return toItem(name);
  }
}

}  // namespace

// OpenUrl defaults to the desktop's handler for a URL and can be replaced. The single-shot timer
// fires 200 ms after each start, and its timeout runs module1's LaunchTimerAction.
App::App() : mainWindow(std::make_unique<FrmMain>()) {
  OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  mainWindow->listFiles->ExtractForDrag = [this](const std::vector<ListRow>& rows) {
    return extractForDrag(rows);
  };
  myOpenedTimer.setSingleShot(true);
  myOpenedTimer.setInterval(200);
  connect(&myOpenedTimer, &QTimer::timeout, this, [this] { module1.LaunchTimerAction(); });
  connectCommands();
}

App::~App() = default;

// The start-up action waits 200 ms, so an OpenDocument that arrives within that time can stop the
// timer and take its place.
void App::Open() {
  module1.EditorLoaded = false;
  module1.destFolder.reset();
  myOpenedTimer.start();
}

void App::OpenDocument(const QString& path) {
  // The document answers the start-up question; an unreadable one asks it
  // itself, once, after its message.
  myOpenedTimer.stop();
  runCommand([this, path] { module1.OpenDocument(toItem(path)); });
}

// Commands never nest: a signal arriving while one runs (StopRequested's processEvents can deliver
// one) is dropped, not queued. A Quit that came in during the command is carried out once the
// command returns.
void App::runCommand(const std::function<void()>& command) {
  if (commandRunning) return;
  commandRunning = true;
  mainWindow->SetBusy(true);
  command();
  mainWindow->SetBusy(false);
  commandRunning = false;
  if (quitAfterCommand) Quit();
}

void App::connectCommands() {
  FrmMain* w = mainWindow.get();
  // Wraps each signal so that its command goes through runCommand; the command is copied into the
  // slot.
  auto on = [this, w](auto signal, std::function<void()> command) {
    connect(w, signal, this, [this, command] { runCommand(command); });
  };
  on(&FrmMain::NewArchiveRequested, [this] { module1.MakeNewArchiveDialog(); });
  on(&FrmMain::OpenArchiveRequested, [this] { module1.OpenExistingArchiveDialog(); });
  on(&FrmMain::DeleteRequested, [this, w] { module1.DeleteSelectedItems(w->listFiles->SelectedRows()); });
  on(&FrmMain::AddFileRequested, [this] { module1.AddItemsToArchiveDialog(); });
  on(&FrmMain::AddFolderRequested, [this] { module1.AddFolderToArchiveDialog(); });
  on(&FrmMain::TestRequested, [this] { module1.TestArchive(); });
  on(&FrmMain::FolderUpRequested, [this] { module1.FolderUp(); });
  on(&FrmMain::ExtractRequested, [this, w] {
    // With no row selected the whole archive is extracted, else the
    // selected rows.
    std::vector<ListRow> selected = w->listFiles->SelectedRows();
    if (selected.empty()) {
      module1.ExtractAllItems();
    } else {
      module1.ExtractSelectedItems(selected);
    }
  });
  // The paths are converted before the command runs and the items are captured by value, so the
  // command keeps its own copy.
  connect(w, &FrmMain::ItemsDropped, this, [this](const QStringList& paths) {
    std::vector<FolderItem> items;
    for (const QString& p : paths) items.push_back(toItem(p));
    runCommand([this, items] { module1.DropItems(items); });
  });
  connect(w, &FrmMain::RowActivated, this,
          [this](const ListRow& row) { runCommand([this, row] { activateRow(row); }); });
  // The flag changes even while a command runs; the list is refilled only when an archive is open,
  // and runCommand drops the refill if another command is busy.
  connect(w, &FrmMain::MacDetailsToggled, this, [this](bool shown) {
    module1.macDetails = shown;
    if (module1.theArchiveFile) runCommand([this] { module1.RefreshFileListFromArchive(); });
  });
  connect(w, &FrmMain::AboutRequested, this, &App::ShowAbout);
  connect(w, &FrmMain::QuitRequested, this, &App::Quit);
}

// A folder row opens in the list; a file row is extracted into a fresh private folder and handed
// to OpenUrl, and a failed open is reported by name.
void App::activateRow(const ListRow& row) {
  if (row.IsFolder()) {
    module1.OpenFolder(row);
    return;
  }
  std::optional<FolderItem> folder = privateFolder();
  if (!folder) return;
  std::optional<FolderItem> file = module1.ExtractRowTo(row, *folder);
  if (!file) return;
  if (!OpenUrl(QUrl::fromLocalFile(QString::fromStdString(file->NativePath())))) {
    ShowMessage("No application opens \"" + row.Cell(ListRow::kName) + "\".");
  }
}

// Each call makes a new numbered subfolder (1, 2, …) of one temporary directory under the system
// temp path, so opening or dragging the same row twice never writes over an earlier copy. The
// counter advances even when making the folder fails, and the failure is reported on every call.
std::optional<FolderItem> App::privateFolder() {
  if (!temporary) {
    temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/pellarc-XXXXXX");
  }
  const QString path = temporary->path() + "/" + QString::number(++privateFolders);
  if (!temporary->isValid() || !QDir().mkpath(path)) {
    ShowMessage("No temporary folder could be made for the files to open.");
    return std::nullopt;
  }
  return toItem(path);
}

// Runs as a command, so while another command runs it is refused and the list comes back empty;
// rows that give no file are left out of the URLs.
QList<QUrl> App::extractForDrag(const std::vector<ListRow>& rows) {
  QList<QUrl> urls;
  runCommand([&] {
    std::optional<FolderItem> folder = privateFolder();
    if (!folder) return;
    for (const ListRow& row : rows) {
      if (std::optional<FolderItem> item = module1.ExtractRowTo(row, *folder)) {
        urls << QUrl::fromLocalFile(QString::fromStdString(item->NativePath()));
      }
    }
  });
  return urls;
}

// The window becomes the parent only once it is visible, so a start-up question asked before it
// shows stands on its own. Escape answers Quit, and any close that is not a click on New or
// Existing also falls to Quit.
UserInterface::StartChoice App::AskNewOrExisting(const std::string& message) {
  QMessageBox box(QMessageBox::Question, "Pellarc", QString::fromStdString(message),
                  QMessageBox::NoButton, mainWindow->isVisible() ? mainWindow.get() : nullptr);
  QPushButton* create = box.addButton("New Archive", QMessageBox::AcceptRole);
  QPushButton* existing = box.addButton("Existing Archive", QMessageBox::ActionRole);
  QPushButton* quit = box.addButton("Quit", QMessageBox::RejectRole);
  box.setDefaultButton(create);
  box.setEscapeButton(quit);
  box.exec();
  if (box.clickedButton() == create) return StartChoice::NewArchive;
  if (box.clickedButton() == existing) return StartChoice::ExistingArchive;
  return StartChoice::Quit;
}

// Replace takes the accept role, Stop the reject role and the other three the action role; a box
// closed without a click on any of them counts as Stop.
UserInterface::ReplaceChoice App::AskReplace(const std::string& message) {
  QWidget* parent = mainWindow->isVisible() ? mainWindow.get() : nullptr;
  QMessageBox box(QMessageBox::Question, "Pellarc", QString::fromStdString(message),
                  QMessageBox::NoButton, parent);
  box.setObjectName("replaceQuestion");
  const std::pair<const char*, ReplaceChoice> buttons[] = {
      {"Replace", ReplaceChoice::Replace},       {"Skip", ReplaceChoice::Skip},
      {"Replace All", ReplaceChoice::ReplaceAll}, {"Skip All", ReplaceChoice::SkipAll},
      {"Stop", ReplaceChoice::Stop}};
  std::vector<std::pair<QAbstractButton*, ReplaceChoice>> made;
  for (const auto& [text, choice] : buttons) {
    const auto role = choice == ReplaceChoice::Stop ? QMessageBox::RejectRole
                      : choice == ReplaceChoice::Replace ? QMessageBox::AcceptRole
                                                         : QMessageBox::ActionRole;
    made.emplace_back(box.addButton(text, role), choice);
  }
  // Keeping what is there is the answer that loses nothing.
  box.setDefaultButton(static_cast<QPushButton*>(made[1].first));
  // made follows the order of buttons, so index 1 is Skip and index 4 is Stop: Escape answers
  // Stop.
  box.setEscapeButton(made[4].first);
  box.exec();
  for (const auto& [button, choice] : made) {
    if (box.clickedButton() == button) return choice;
  }
  return ReplaceChoice::Stop;
}

std::optional<FolderItem> App::AskSaveFile(const DialogText& text) {
  // Desktop save dialogs add the file kind's suffix to a name typed without
  // it; asking about replacing an existing file follows the final name.
  return runDialog(mainWindow.get(), text, QFileDialog::AnyFile, true, false,
                   [this](QString& name) { return AcceptArchiveName(name); });
}

// Rewrites the name in place to WithArchiveSuffix's form of its file name, in the folder that was
// typed, and accepts it when nothing is there under the final name or the user confirms replacing
// it.
bool App::AcceptArchiveName(QString& name) {
  const QFileInfo typed(name);
  name = typed.dir().filePath(
      QString::fromStdString(WithArchiveSuffix(typed.fileName().toStdString())));
  return !QFileInfo::exists(name) || ConfirmReplace(QFileInfo(name).fileName());
}

// Cancel is the default button, so Enter keeps the existing file; only a click on Replace returns
// true.
bool App::ConfirmReplace(const QString& name) {
  QMessageBox box(QMessageBox::Warning, "Pellarc",
                  QString("\"%1\" exists already. Do you want to replace it?").arg(name),
                  QMessageBox::NoButton, mainWindow.get());
  QPushButton* replace = box.addButton("Replace", QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancel);
  box.exec();
  return box.clickedButton() == replace;
}

std::optional<FolderItem> App::AskArchive(const DialogText& text) {
  return runDialog(mainWindow.get(), text, QFileDialog::ExistingFile, false, true);
}

std::optional<FolderItem> App::AskFile(const DialogText& text) {
  return runDialog(mainWindow.get(), text, QFileDialog::ExistingFile, false, false);
}

std::optional<FolderItem> App::AskFolder(const DialogText& text) {
  return runDialog(mainWindow.get(), text, QFileDialog::Directory, false, false);
}

void App::ShowMessage(const std::string& text) {
  QMessageBox::warning(mainWindow->isVisible() ? mainWindow.get() : nullptr, "Pellarc",
                       QString::fromStdString(text));
}

// A sheet is made on the first show after each close, with its Cancel wired to stopRequested.
// Every show clears an earlier stop, and processEvents lets the window-modal sheet appear before
// the work begins.
void App::ShowProgress() {
  if (!processing) {
    processing = new FrmProcessing(mainWindow.get());
    connect(processing, &FrmProcessing::CancelRequested, this, [this] { stopRequested = true; });
  }
  stopRequested = false;
  processing->open();
  QCoreApplication::processEvents();
}

void App::CloseProgress() {
  // The sheet exists only while it shows; closing it (not cancelling it:
  // its reject() means Cancel) ends it.
  if (FrmProcessing* sheet = processing) {
    processing = nullptr;  // a show right after this gets a fresh sheet
    sheet->hide();
    sheet->deleteLater();
  }
  stopRequested = false;
}

bool App::StopRequested() {
  // Keep the window painting and the sheet's bar moving during long work.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // ProgressHook, when set, runs after every poll and every progress update.
  if (ProgressHook) ProgressHook();
  return stopRequested;
}

// Progress sent while no sheet exists reaches only ProgressHook.
void App::SetProgress(const std::string& item, double done, double total) {
  if (processing) processing->SetProgress(QString::fromStdString(item), done, total);
  if (ProgressHook) ProgressHook();
}

void App::ShowArchiveWindow() { mainWindow->show(); }

void App::SetTitle(const std::string& title) {
  mainWindow->setWindowTitle(QString::fromStdString(title));
}

void App::SetRows(const std::vector<ListRow>& rows) { mainWindow->listFiles->SetRows(rows); }

void App::SetStatistics(const std::string& text) {
  mainWindow->lblStats->setText(QString::fromStdString(text));
}

void App::Quit() {
  // A running command is stopped first, as Cancel stops it; the program
  // ends once it has.
  if (commandRunning) {
    stopRequested = true;
    quitAfterCommand = true;
    return;
  }
  // Cleared here as well, since the Quit that runCommand makes after a command comes with it set.
  quitAfterCommand = false;
  mainWindow->hide();
  if (about) about->close();
  if (testResultWindow) testResultWindow->close();
  // A loop level above zero means an event loop is running, so exit ends it at once.
  if (QThread::currentThread()->loopLevel() > 0) {
    QCoreApplication::exit(0);
  } else {
    // Asked before the event loop runs (a start-up question answered from
    // inside main): exit as soon as it does.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  }
}

void App::SetFolder(const std::string& folder) {
  mainWindow->SetFolder(QString::fromStdString(folder));
}

// Only one result window at a time: an earlier one is closed first. The problem list, and the
// larger size, appear only when there are lines. The window is modeless, so show returns at once.
void App::ShowTestResult(const TestReport& report) {
  if (testResultWindow) testResultWindow->close();
  auto* dialog = new QDialog(mainWindow.get());
  dialog->setObjectName("testResult");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Test of \"" + mainWindow->windowTitle() + "\"");
  auto* layout = new QVBoxLayout(dialog);
  auto* summary = new QLabel(QString::fromStdString(report.Summary()), dialog);
  summary->setObjectName("lblSummary");
  layout->addWidget(summary);
  const std::vector<std::string> lines = report.Lines();
  if (!lines.empty()) {
    auto* problems = new QListWidget(dialog);
    problems->setObjectName("listProblems");
    for (const std::string& line : lines) problems->addItem(QString::fromStdString(line));
    layout->addWidget(problems);
    dialog->resize(520, 300);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  testResultWindow = dialog;
  dialog->show();
}

// One About window, made on the first request and brought to the front on each later one.
void App::ShowAbout() {
  if (!about) about = new FrmAbout;
  about->show();
  about->raise();
  about->activateWindow();
}
