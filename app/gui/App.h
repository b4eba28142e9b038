#pragma once
// The application object: owns the archive window, the progress sheet and the
// about window, runs the start-up sequence, and answers the application
// logic's questions with Qt dialogs.
//
// The modal dialogs are virtual so that tests can script their answers while
// everything else stays real.
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/core/Module1.h"
#include "app/core/UserInterface.h"
#include "app/gui/FrmAbout.h"
#include "app/gui/FrmMain.h"
#include "app/gui/FrmProcessing.h"

class App : public QObject, public UserInterface {
  Q_OBJECT
 public:
  App();
  ~App() override;

  // The start: the 200 ms launch timer, after which the start-up question
  // comes unless an archive was opened from the desktop meanwhile.
  void Open();
  // An archive opened from the desktop (a file given on the command line).
  void OpenDocument(const QString& path);

  Module1& module() { return module1; }
  FrmMain* frmMain() { return mainWindow.get(); }
  FrmProcessing* frmProcessing() { return processing; }
  FrmAbout* frmAbout() { return about; }
  QDialog* testResult() { return testResultWindow; }
  QTimer& LaunchTimer() { return myOpenedTimer; }

  // UserInterface
  StartChoice AskNewOrExisting(const std::string& message) override;
  std::optional<FolderItem> AskSaveFile(const DialogText& text) override;
  std::optional<FolderItem> AskArchive(const DialogText& text) override;
  std::optional<FolderItem> AskFile(const DialogText& text) override;
  std::optional<FolderItem> AskFolder(const DialogText& text) override;
  ReplaceChoice AskReplace(const std::string& message) override;
  void ShowMessage(const std::string& text) override;
  void ShowProgress() override;
  void CloseProgress() override;
  bool StopRequested() override;
  void SetProgress(const std::string& item, double done, double total) override;
  void ShowArchiveWindow() override;
  void SetTitle(const std::string& title) override;
  void SetRows(const std::vector<ListRow>& rows) override;
  void SetStatistics(const std::string& text) override;
  void SetFolder(const std::string& folder) override;
  void ShowTestResult(const TestReport& report) override;
  void Quit() override;

  void ShowAbout();

  // Whether a command runs; no other starts meanwhile.
  bool CommandRunning() const { return commandRunning; }
  // Runs whenever the sheet is told how far a command got or asked for
  // Cancel, after pending events: lets a test act at a chosen point of a
  // long command (press Cancel, try another command) without timing.
  std::function<void()> ProgressHook;
  // Opens an extracted file with the desktop's application for it.
  std::function<bool(const QUrl&)> OpenUrl;
  // A replace question of the new-archive dialog, for a name it did not ask
  // about (".zip" appended); true to replace.
  virtual bool ConfirmReplace(const QString& name);
  // The new-archive dialog's last word on the chosen path: ".zip" added
  // where it is missing, and a replace question when that names a file
  // that is there. False sends the user back to the dialog.
  bool AcceptArchiveName(QString& path);

 private:
  void connectCommands();
  // Runs `command` unless one runs already, with every other command off.
  void runCommand(const std::function<void()>& command);
  void activateRow(const ListRow& row);
  // A new folder of its own below the program's private temporary folder;
  // none when it can't be made.
  std::optional<FolderItem> privateFolder();
  QList<QUrl> extractForDrag(const std::vector<ListRow>& rows);

  Module1 module1{*this};
  std::unique_ptr<FrmMain> mainWindow;
  QPointer<FrmProcessing> processing;
  QPointer<FrmAbout> about;
  QPointer<QDialog> testResultWindow;
  QTimer myOpenedTimer;
  bool stopRequested = false;
  bool commandRunning = false;
  bool quitAfterCommand = false;
  // Files opened or dragged out are extracted below it; it goes with the
  // program.
  std::unique_ptr<QTemporaryDir> temporary;
  int privateFolders = 0;
};
