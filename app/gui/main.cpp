#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>

#include "app/gui/App.h"
#include "app/gui/Artwork.h"
#include "app/gui/ScreenshotTour.h"
#include "platform/Heap.h"
#include "platform/plugin/PluginHost.h"

int main(int argc, char** argv) {
  TuneHeap();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Pellarc");
  QApplication::setApplicationVersion(PELLARC_VERSION);
  // The desktop pairs the windows with pellarc.desktop and its icon; the
  // drawn icon stands in when the program runs uninstalled.
  QGuiApplication::setDesktopFileName("pellarc");
  QApplication::setWindowIcon(QIcon::fromTheme("pellarc", QIcon(artwork::Application())));

  // The stream plug-in first: without it nothing can be added or extracted.
  auto host = PluginHost::Instance();
  if (!host->Ok()) {
    QMessageBox::critical(nullptr, "Pellarc",
                          QString("Pellarc can't start: %1").arg(QString::fromStdString(host->Error())));
    return 2;
  }

  // scripts/screenshot: a picture of one state, then the program ends.
  const QString shot = qEnvironmentVariable("PELLARC_SCREENSHOT");
  std::unique_ptr<App> app;
  ScreenshotTour* tour = nullptr;
  if (shot.isEmpty()) {
    app = std::make_unique<App>();
  } else {
    auto state = qEnvironmentVariable("PELLARC_SCREENSHOT_STATE", "window");
    app = std::make_unique<ScreenshotTour>(shot, state);
    tour = static_cast<ScreenshotTour*>(app.get());
  }
  app->Open();
  // Archives given on the command line are opened from the desktop.
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (!args[i].startsWith("-")) app->OpenDocument(args[i]);
  }
  if (tour) tour->Start();
  return QApplication::exec();
}
