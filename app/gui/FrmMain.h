#pragma once
// The document window of the current archive: the list, the toolbar, the File
// and View menus, the path bar of the folder shown and the statistics line.
// It only shows and asks; the commands behind its actions are connected by
// the application object.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "app/gui/FSGradientListbox.h"

class FrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit FrmMain(QWidget* parent = nullptr);

  FSGradientListbox* listFiles = nullptr;
  QLabel* lblStats = nullptr;
  // Shown only inside a folder: Up and the folder's path.
  QWidget* pathBar = nullptr;
  QToolButton* upButton = nullptr;
  QLabel* lblPath = nullptr;
  QToolBar* toolbar = nullptr;
  QAction* toolNewArchive = nullptr;
  QAction* toolAddFile = nullptr;
  QAction* toolAddFolder = nullptr;
  QAction* toolDeleteFile = nullptr;
  QAction* toolExtract = nullptr;

  QMenu* FileMenu = nullptr;
  QAction* FileNewArchive = nullptr;
  QAction* FileOpenArchive = nullptr;
  QAction* FileExtractAll = nullptr;
  QAction* FileTestArchive = nullptr;
  QAction* FileAddFiletoArchive = nullptr;
  QAction* FileAddFoldertoArchive = nullptr;
  QMenu* FileStoreMacFilesAs = nullptr;
  QAction* FileFormMacBinary = nullptr;
  QAction* FileFormMacOS = nullptr;
  QAction* FileDeleteFileFolder = nullptr;
  QAction* AppleAboutPellarc = nullptr;
  QAction* FileQuit = nullptr;
  QMenu* ViewMenu = nullptr;
  // The Kind and Resource Fork columns; off at start.
  QAction* ViewMacDetails = nullptr;

  // The selection rule: captions and enabling follow the number of selected
  // rows.
  void listFiles_Change();
  // While a command runs every other command is off, so that none starts on
  // an archive that is being changed.
  void SetBusy(bool busy);
  bool Busy() const { return busy; }
  // The folder the list shows, as a raw path ending in "/"; "" for the top.
  void SetFolder(const QString& folder);

 signals:
  void NewArchiveRequested();
  void OpenArchiveRequested();
  void AddFileRequested();
  void AddFolderRequested();
  void DeleteRequested();
  // With no row selected: every row; otherwise the selected rows.
  void ExtractRequested();
  void TestRequested();
  void MacDetailsToggled(bool shown);
  void FolderUpRequested();
  // Double-click or Enter on a row.
  void RowActivated(const ListRow& row);
  void AboutRequested();
  void QuitRequested();
  void ItemsDropped(const QStringList& paths);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenu();
  void buildToolbar();
  void enableMenuItems();
  QList<QAction*> commands() const;
  void buildFormMenu();
  bool busy = false;
};
