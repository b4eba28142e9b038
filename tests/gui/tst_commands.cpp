// Long commands under the progress sheet: what it shows, that nothing else
// starts meanwhile, Cancel and Quit in the middle, and the Test Archive
// window. Each case acts at a chosen step through App::ProgressHook.
#include <QListWidget>
#include <QtTest>
#include <functional>

#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "gui/ScriptedApp.h"
#include "support/TestSupport.h"

namespace {
// Sets up three entries: kept.txt of 5000 bytes, docs/bad with an explicit stored CRC that Test
// Archive is expected to reject, and docs/good. It also makes a source folder with two 3000-byte
// files to add, and an empty out folder for extraction.
struct Fixture {
  testsupport::TempDir tmp;
  ScriptedApp app;
  FrmMain* w = app.frmMain();

  Fixture() {
    ziptest::Archive a;
    a.entries = {{.name = "kept.txt", .data = std::string(5000, 'k')},
                 {.name = "docs/bad", .data = "two", .crc = 0x12345678},
                 {.name = "docs/good", .data = "fine"}};
    testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
    std::filesystem::create_directories(tmp / "src/Folder");
    testsupport::WriteFile(tmp / "src/Folder/1.txt", std::string(3000, '1'));
    testsupport::WriteFile(tmp / "src/Folder/2.txt", std::string(3000, '2'));
    std::filesystem::create_directories(tmp / "out");
    app.OpenDocument(QString::fromStdString((tmp / "a.zip").string()));
  }
  // Reopens the archive from disk; returns -1 if it cannot be opened.
  int entryCount() {
    ZipArchive a;
    return a.Open(FolderItem(tmp / "a.zip"), false) ? a.EntryCount() : -1;
  }
  // Selects by top-level index; the delete case shows that row 0 is kept.txt.
  void select(int row) { w->listFiles->topLevelItem(row)->setSelected(true); }
};

// What the first step of a command saw.
struct Seen {
  // Counts every call of the hook; the other fields are filled on the first call only.
  int steps = 0;
  bool sheet = false;
  QString text;
  // -1 means no sheet was there to read.
  int maximum = -1;
  bool anyCommandEnabled = true;
  bool otherCommandStarted = false;
};

// Watches the first step and tries to start other commands from it.
std::function<void()> watch(Fixture& f, Seen& seen) {
  // Captures f and seen by reference, so both must outlive the hook; each test keeps them as
  // locals for the whole command.
  return [&f, &seen] {
    // The post-increment means the first call records and every later call only counts.
    if (seen.steps++ > 0) return;
    FrmProcessing* sheet = f.app.frmProcessing();
    seen.sheet = sheet && sheet->isVisible();
    if (sheet) {
      seen.text = sheet->StaticText1->text();
      seen.maximum = sheet->ProgressBar1->maximum();
    }
    // Becomes true if any one of the listed actions is enabled.
    seen.anyCommandEnabled = false;
    for (QAction* a : {f.w->toolNewArchive, f.w->toolAddFile, f.w->toolAddFolder,
                       f.w->toolDeleteFile, f.w->toolExtract, f.w->FileOpenArchive,
                       f.w->FileTestArchive, f.w->ViewMacDetails}) {
      seen.anyCommandEnabled = seen.anyCommandEnabled || a->isEnabled();
    }
    // Even a command that reaches the window by another way does not start.
    const qsizetype asked = f.app.asked.size();
    emit f.w->AddFileRequested();
    emit f.w->ExtractRequested();
    emit f.w->TestRequested();
    emit f.w->ItemsDropped({QString::fromStdString((f.tmp / "src/Folder/1.txt").string())});
    // A new prompt in app.asked is taken as the sign that another command got started.
    seen.otherCommandStarted = f.app.asked.size() != asked;
  };
}
}  // namespace

class TestCommands : public QObject {
  Q_OBJECT
 private slots:
  // determinate means the bar had a positive maximum; delete is expected to run with a busy bar.
  void everyLongCommandRunsUnderTheSheet_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<bool>("determinate");
    QTest::newRow("add by dialog") << "add" << "Adding \"Folder\"" << true;
    QTest::newRow("add by drop") << "drop" << "Adding \"Folder\"" << true;
    QTest::newRow("delete") << "delete" << "Deleting \"kept.txt\"" << false;
    QTest::newRow("extract") << "extract" << "Extracting \"docs/\"" << true;
    QTest::newRow("test") << "test" << "Testing \"a.zip\"" << true;
  }
  void everyLongCommandRunsUnderTheSheet() {
    QFETCH(QString, command);
    QFETCH(QString, firstText);
    QFETCH(bool, determinate);
    Fixture f;
    Seen seen;
    // The hook is installed before the trigger, and each trigger returns only after the command
    // ends, so every check comes afterwards.
    f.app.ProgressHook = watch(f, seen);
    const FolderItem folder(f.tmp / "src/Folder");
    if (command == "add") {
      f.app.files = {folder};
      f.w->toolAddFolder->trigger();
    } else if (command == "drop") {
      emit f.w->ItemsDropped({QString::fromStdString(folder.NativePath())});
    } else if (command == "delete") {
      f.select(0);
      f.w->toolDeleteFile->trigger();
    } else if (command == "extract") {
      f.app.files = {FolderItem(f.tmp / "out")};
      f.w->toolExtract->trigger();
    } else {
      f.w->FileTestArchive->trigger();
    }
    QVERIFY(seen.steps > 0);
    QVERIFY(seen.sheet);
    QCOMPARE(seen.text, firstText);
    // Compares only whether the maximum was positive; -1 would mean the sheet was never read.
    QCOMPARE(seen.maximum > 0, determinate);
    QVERIFY(!seen.anyCommandEnabled);
    QVERIFY(!seen.otherCommandStarted);
    // Afterwards the sheet is gone and the commands are back.
    QVERIFY(!f.app.frmProcessing() || !f.app.frmProcessing()->isVisible());
    QVERIFY(!f.app.CommandRunning());
    QVERIFY(f.w->toolAddFile->isEnabled());
  }

  // Cancels at several points while the two files of Folder are being added.
  void cancelTakesAnAddBackWhole_data() {
    QTest::addColumn<int>("step");
    for (int step : {1, 2, 4, 6}) QTest::newRow(qPrintable(QString("at step %1").arg(step))) << step;
  }
  void cancelTakesAnAddBackWhole() {
    QFETCH(int, step);
    Fixture f;
    const std::string before = testsupport::ReadFile(f.tmp / "a.zip");
    int steps = 0;
    f.app.ProgressHook = [&] {
      // Clicks Cancel on the sheet at the chosen step; the sheet is assumed to exist while the
      // command runs.
      if (++steps == step) f.app.frmProcessing()->CancelButton->click();
    };
    f.app.files = {FolderItem(f.tmp / "src/Folder")};
    f.w->toolAddFolder->trigger();
    // Proves the hook really reached the chosen step.
    QVERIFY(steps >= step);
    // The add is undone completely: three entries remain, two top-level rows (kept.txt and docs),
    // and no failure message.
    QCOMPARE(f.entryCount(), 3);
    QCOMPARE(f.w->listFiles->topLevelItemCount(), 2);
    QVERIFY(f.app.asked.filter("could not be added").isEmpty());
  }

  // Quit from the first progress step must stop the add, leave the archive with its three entries,
  // hide the window and end the event loop.
  void quitInTheMiddleStopsTheCommandThenQuits() {
    Fixture f;
    bool quit = false;
    f.app.ProgressHook = [&] {
      if (quit) return;
      quit = true;
      f.w->FileQuit->trigger();
    };
    f.app.files = {FolderItem(f.tmp / "src/Folder")};
    f.w->toolAddFolder->trigger();
    QCOMPARE(f.entryCount(), 3);
    QVERIFY(!f.w->isVisible());
    QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });  // would mean it hung
    // The quit asked for earlier must end the loop with 0 before the timer can end it with 7.
    QCOMPARE(QCoreApplication::exec(), 0);
  }

  void testArchiveNamesEachFailedEntry() {
    Fixture f;
    QCOMPARE(f.w->FileTestArchive->shortcut(), QKeySequence("Ctrl+T"));
    f.w->FileTestArchive->trigger();
    QDialog* result = f.app.testResult();
    QVERIFY(result && result->isVisible());
    // Of three entries, only docs/bad is expected to fail.
    QCOMPARE(result->findChild<QLabel*>("lblSummary")->text(),
             QString("3 entries tested, 1 failed"));
    auto* problems = result->findChild<QListWidget*>("listProblems");
    QVERIFY(problems);
    QCOMPARE(problems->count(), 1);
    QVERIFY(problems->item(0)->text().startsWith("Test of \"docs/bad\" failed: "));
    result->close();
    // The dialog goes away after close rather than at once, so the check polls until testResult is
    // null.
    QTRY_VERIFY(!f.app.testResult());
  }

  void aHealthyArchiveTestsWithoutAList() {
    Fixture f;
    f.w->listFiles->selectAll();
    // The menu's enabling is refreshed as if the File menu were opened, before its Delete item is
    // used.
    emit f.w->FileMenu->aboutToShow();
    f.w->FileDeleteFileFolder->trigger();  // leaves an empty archive
    f.w->FileTestArchive->trigger();
    QCOMPARE(f.app.testResult()->findChild<QLabel*>("lblSummary")->text(),
             QString("0 entries tested, no errors"));
    // With nothing failed, the dialog has no problems list at all.
    QVERIFY(!f.app.testResult()->findChild<QListWidget*>("listProblems"));
  }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
