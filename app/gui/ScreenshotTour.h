#pragma once
// Pictures of the application in the states worth looking at, made with no
// hand on the mouse: scripts/screenshot sets PELLARC_SCREENSHOT to the
// picture's file and PELLARC_SCREENSHOT_STATE to one of
//   window   the archive window as it opens
//   browse   inside the first folder of the archive
//   kind     with the Mac details shown
//   replace  the question when extracting over files that are there
//   test     the result of File > Test Archive
//   adding   the progress sheet in the middle of an add
// The picture is of the whole screen, so that sheets and questions show over
// the window; the program ends once it is saved.
#include <QString>

#include "app/gui/App.h"

class ScreenshotTour : public App {
 public:
  ScreenshotTour(QString picture, QString state);
  // To be called once the archive is open.
  void Start();
  // Answers with the tour's own folder instead of a dialog.
  std::optional<FolderItem> AskFolder(const DialogText& text) override;
  // Silent while the tour prepares a state.
  void ShowMessage(const std::string& text) override;

 private:
  void shoot();
  QString picture;
  QString state;
  QString folder;  // what AskFolder answers
  bool preparing = false;
};
