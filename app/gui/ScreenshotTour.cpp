/*
 * Drives the application into one named state, then saves a picture of the whole screen as PNG and
 * ends the program. Start waits for the window to settle, sets up the state, and schedules shoot;
 * replace and adding instead point `folder` (what AskFolder returns) into a scratch folder and
 * take the picture from inside the running command. Once `preparing` is set, ShowMessage stays
 * silent for the rest of the run.
 */
#include "app/gui/ScreenshotTour.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int kSettle = 400;  // ms for windows to map and paint
}

ScreenshotTour::ScreenshotTour(QString picture, QString state)
    : picture(std::move(picture)), state(std::move(state)) {}

std::optional<FolderItem> ScreenshotTour::AskFolder(const DialogText&) {
  if (folder.isEmpty()) return std::nullopt;
  return FolderItem(folder.toStdString());
}

void ScreenshotTour::ShowMessage(const std::string& text) {
  if (!preparing) App::ShowMessage(text);
}

void ScreenshotTour::shoot() {
  // Pending paints are delivered first so the grab shows the finished state.
  QCoreApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  QPixmap shot = screen ? screen->grabWindow(0) : frmMain()->grab();
  // Without a primary screen, or when its grab comes back empty, only the main window is captured.
  if (shot.isNull()) shot = frmMain()->grab();
  shot.save(picture, "PNG");
  // This only asks the event loop to stop, so `QApplication::exec` in main returns 0 once control
  // gets back to it.
  QCoreApplication::exit(0);
}

void ScreenshotTour::Start() {
  // A scratch folder of its own, gone with the program.
  const QString scratch = QDir::tempPath() + "/pellarc-tour-" + QString::number(QCoreApplication::applicationPid());
  QDir().mkpath(scratch);
  connect(qApp, &QCoreApplication::aboutToQuit, [scratch] { QDir(scratch).removeRecursively(); });
  FrmMain* w = frmMain();

  // Three settle periods, 1200 ms, before anything is set up.
  QTimer::singleShot(kSettle * 3, this, [this, w, scratch] {
    if (state == "browse") {
      for (const ListRow& row : w->listFiles->Rows()) {
        if (row.IsFolder()) {
          module().OpenFolder(row);
          break;
        }
      }
      if (w->listFiles->topLevelItemCount() > 0) w->listFiles->topLevelItem(0)->setSelected(true);
    } else if (state == "kind") {
      w->ViewMacDetails->trigger();
    } else if (state == "test") {
      w->FileTestArchive->trigger();
    } else if (state == "replace") {
      // Extract once into the folder, then again: the second time asks.
      folder = scratch + "/out";
      QDir().mkpath(folder);
      // Failures (the sample's damaged entry) are not what this picture is
      // about: they stay silent.
      preparing = true;
      module().ExtractAllItems();
      // The timer is queued before the second extract, so it fires inside the event loop of the
      // question that extract raises, and the picture shows that question.
      QTimer::singleShot(kSettle, this, [this] { shoot(); });
      module().ExtractAllItems();
      return;
    } else if (state == "adding") {
      folder = scratch + "/Photos";
      QDir().mkpath(folder);
      for (int i = 1; i <= 8; ++i) {
        QFile file(QString("%1/Picture %2.tiff").arg(folder).arg(i));
        if (!file.open(QIODevice::WriteOnly)) continue;
        QByteArray chunk(1 << 20, '\0');
        // Eight 1 MiB writes make 8 MiB per file, 64 MiB in all, so the add lasts long enough to
        // show its sheet.
        for (int k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>((k * 7919 + i) % 251);
        for (int k = 0; k < 8; ++k) file.write(chunk);
      }
      // The picture is taken at two fifths; Cancel then takes the add back.
      bool shot = false;
      ProgressHook = [this, shot]() mutable {
        FrmProcessing* sheet = frmProcessing();
        // With the bar at 1000 steps, the picture is taken once the value reaches 400.
        if (shot || !sheet || sheet->ProgressBar1->value() < sheet->ProgressBar1->maximum() * 2 / 5) {
          return;
        }
        shot = true;
        shoot();
        // The sheet is looked up again after shoot, which does not return until the event loop has
        // run; the click then cancels the add before the program ends.
        if (frmProcessing()) frmProcessing()->CancelButton->click();
      };
      w->toolAddFolder->trigger();
      return;
    }
    QTimer::singleShot(kSettle, this, [this] { shoot(); });
  });
}
