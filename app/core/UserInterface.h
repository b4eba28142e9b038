#pragma once
// What the application logic needs from whoever shows it: dialogs, messages,
// the progress sheet and the archive window. The desktop application
// implements it with Qt; tests implement it with scripted answers.
#include <optional>
#include <string>
#include <vector>

#include "app/core/ListRow.h"
#include "app/core/TestReport.h"
#include "platform/FolderItem.h"

// The texts of a file or folder dialog.
struct DialogText {
  std::string title;
  std::string prompt;
  std::string actionButton;
  std::string suggestedName;  // save dialogs only
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  enum class StartChoice { NewArchive, ExistingArchive, Quit };
  // The start-up question, with its three buttons.
  virtual StartChoice AskNewOrExisting(const std::string& message) = 0;

  // Each returns none when the user cancels.
  virtual std::optional<FolderItem> AskSaveFile(const DialogText& text) = 0;
  // Lists only archives (and folders to move through).
  virtual std::optional<FolderItem> AskArchive(const DialogText& text) = 0;
  virtual std::optional<FolderItem> AskFile(const DialogText& text) = 0;
  virtual std::optional<FolderItem> AskFolder(const DialogText& text) = 0;

  virtual void ShowMessage(const std::string& text) = 0;

  // An extracted file would replace one that is there. Replace All and Skip
  // All answer every later such question of the same command; Stop ends the
  // command, keeping what was extracted before.
  enum class ReplaceChoice { Replace, Skip, ReplaceAll, SkipAll, Stop };
  virtual ReplaceChoice AskReplace(const std::string& message) = 0;

  // The progress sheet over the archive window. Showing it while it shows
  // leaves it showing.
  virtual void ShowProgress() = 0;
  virtual void CloseProgress() = 0;
  // Called between items of long work: keeps the window alive and answers
  // whether the user asked to stop (the sheet's Cancel button).
  virtual bool StopRequested() = 0;
  // What the running command works on, and how far it got: `done` of
  // `total` bytes; a total of 0 means unknown (the bar then only animates).
  virtual void SetProgress(const std::string& /*item*/, double /*done*/, double /*total*/) {}

  // The archive window: shown, titled, filled.
  virtual void ShowArchiveWindow() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetRows(const std::vector<ListRow>& rows) = 0;
  virtual void SetStatistics(const std::string& text) = 0;
  // The folder the list shows, as a raw path ending in "/"; "" for the top.
  virtual void SetFolder(const std::string& /*folder*/) {}

  // The outcome of testing the archive.
  virtual void ShowTestResult(const TestReport& report) {
    std::string text = report.Summary();
    for (const std::string& line : report.Lines()) text += "\n" + line;
    ShowMessage(text);
  }

  virtual void Quit() = 0;
};
