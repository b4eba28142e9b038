// The application object under the offscreen platform: the launch timer, the
// start-up question, documents from the desktop, the progress sheet, about.
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>
#include <deque>

#include "app/gui/App.h"
#include "gui/ScriptedApp.h"
#include "engine/ZipBytes.h"
#include "support/TestSupport.h"

namespace {
// Builds a zip with a file, a folder entry and a 4000-byte file in that folder, so the root
// listing has two items, a.txt and pics; 4000 bytes shows as 3.9 KB (4000 / 1024 ≈ 3.91).
std::string archiveBytes() {
  ziptest::Archive a;
  a.entries = {{.name = "a.txt", .data = "hello"}, {.name = "pics/", .data = ""},
               {.name = "pics/b.jpg", .data = std::string(4000, 'j')}};
  return a.Build().bytes;
}
}  // namespace

class TestApp : public QObject {
  Q_OBJECT
 private slots:
  // Open arms a 200 ms single-shot timer, and nothing is asked before it fires; the start question
  // on its own leaves the main window hidden.
  void launchTimerAsksAfter200ms() {
    ScriptedApp app;
    app.Open();
    QCOMPARE(app.LaunchTimer().interval(), 200);
    QVERIFY(app.LaunchTimer().isSingleShot());
    QVERIFY(app.asked.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(app.asked, QStringList{"start"}, 2000);
    QVERIFY(!app.frmMain()->isVisible());
  }

  void documentFromTheDesktopSkipsTheQuestion() {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "photos.zip", archiveBytes());
    ScriptedApp app;
    app.Open();
    app.OpenDocument(QString::fromStdString((tmp / "photos.zip").string()));
    // Waits past the 200 ms launch timer, so an empty asked shows that opening the document
    // stopped it before the start question.
    QTest::qWait(300);
    QVERIFY(app.asked.isEmpty());
    FrmMain* w = app.frmMain();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QString("photos.zip"));
    // The two rows are a.txt and the pics folder; column 2 of the folder row sums its contents,
    // 4000 bytes giving 3.9 KB.
    QCOMPARE(w->listFiles->topLevelItemCount(), 2);
    QCOMPARE(w->listFiles->topLevelItem(1)->text(0), QString("pics"));
    QCOMPARE(w->listFiles->topLevelItem(1)->text(2), QString("3.9 KB"));
    QVERIFY(w->lblStats->text().startsWith("Original Size: 3.9 KB"));
    QVERIFY(!w->listFiles->topLevelItem(0)->icon(0).isNull());
    // The listing's sheet is gone again.
    QVERIFY(!app.frmProcessing() || !app.frmProcessing()->isVisible());
  }

  void existingArchiveThroughTheQuestion() {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "old.zip", archiveBytes());
    ScriptedApp app;
    app.choices = {UserInterface::StartChoice::ExistingArchive};
    app.files = {FolderItem(tmp / "old.zip")};
    // Calls the timer's action directly instead of waiting for the timer, so both questions have
    // been asked and the archive listed by the next line.
    app.module().LaunchTimerAction();
    QCOMPARE(app.asked, (QStringList{"start", "Choose an archive"}));
    QCOMPARE(app.frmMain()->windowTitle(), QString("old.zip"));
    QCOMPARE(app.frmMain()->listFiles->topLevelItemCount(), 2);
  }

  void quitEndsTheEventLoop() {
    ScriptedApp app;
    app.choices = {UserInterface::StartChoice::Quit};
    // The action runs inside the event loop; answering Quit must make exec return 0, while the
    // 3000 ms fallback exits with 7 so a hang fails the comparison instead of blocking the run.
    QTimer::singleShot(0, &app, [&app] { app.module().LaunchTimerAction(); });
    QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });  // would mean it hung
    QCOMPARE(QCoreApplication::exec(), 0);
  }

  // pellarc-gui missing.zip: the message, then the question once, and Quit
  // ends the program although it was answered before the event loop ran.
  void missingDocumentAtStartAsksOnceAndQuits() {
    testsupport::TempDir tmp;
    ScriptedApp app;
    app.choices = {UserInterface::StartChoice::Quit};
    app.Open();
    app.OpenDocument(QString::fromStdString((tmp / "missing.zip").string()));
    // The failed read shows its message and then the start question before any event loop has run.
    QCOMPARE(app.asked.size(), 2);
    QVERIFY(app.asked[0].startsWith("The archive \"missing.zip\" can't be read: "));
    QCOMPARE(app.asked[1], QString("start"));
    QVERIFY(!app.frmMain()->isVisible());
    QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });  // would mean it hung
    // exec returns 0 only if the Quit given earlier still ends the loop once it starts.
    QCOMPARE(QCoreApplication::exec(), 0);
    // The launch timer, stopped by the document, asks nothing more.
    QCOMPARE(app.asked.size(), 2);
  }

  void unreadableDocumentAtStartThenAnotherArchive() {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "bad.zip", "not an archive");
    testsupport::WriteFile(tmp / "good.zip", archiveBytes());
    ScriptedApp app;
    app.choices = {UserInterface::StartChoice::ExistingArchive};
    app.files = {FolderItem(tmp / "good.zip")};
    app.Open();
    app.OpenDocument(QString::fromStdString((tmp / "bad.zip").string()));
    // The three entries are the read error for bad.zip, start, and the archive dialog's title; the
    // file answer then opens good.zip.
    QCOMPARE(app.asked.size(), 3);
    QCOMPARE(app.asked[2], QString("Choose an archive"));
    QCOMPARE(app.frmMain()->windowTitle(), QString("good.zip"));
    QCOMPARE(app.frmMain()->listFiles->topLevelItemCount(), 2);
  }

  void progressSheetShowsOnceAndCancels() {
    ScriptedApp app;
    app.ShowArchiveWindow();
    app.ShowProgress();
    // A second ShowProgress must not create another sheet or hide the first.
    app.ShowProgress();
    QVERIFY(app.frmProcessing()->isVisible());
    QVERIFY(!app.StopRequested());
    app.frmProcessing()->CancelButton->click();
    QVERIFY(app.StopRequested());
    app.CloseProgress();
    // QTRY_VERIFY waits for the sheet to go away, which may happen after CloseProgress returns.
    QTRY_VERIFY(!app.frmProcessing());
  }

  void replaceQuestionOffersFiveAnswers() {
    ScriptedApp app;
    app.ShowArchiveWindow();
    QStringList buttons;
    QString text;
    // The zero-delay timer fires inside the message box's own event loop, where it inspects the
    // box and clicks Replace All to close it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      QCOMPARE(box->objectName(), QString("replaceQuestion"));
      text = box->text();
      QAbstractButton* all = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        buttons << b->text();
        if (b->text() == "Replace All") all = b;
      }
      QCOMPARE(box->defaultButton()->text(), QString("Skip"));
      QCOMPARE(box->escapeButton()->text(), QString("Stop"));
      QVERIFY(all);
      all->click();
    });
    // App::AskReplace calls the base class and bypasses ScriptedApp's queued answer, so the real
    // box is shown.
    QCOMPARE(app.App::AskReplace("\"a.txt\" exists already. Do you want to replace it?"),
             UserInterface::ReplaceChoice::ReplaceAll);
    // Sorted so the check ignores the order in which the box lists its buttons.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Replace", "Replace All", "Skip", "Skip All", "Stop"}));
    QCOMPARE(text, QString("\"a.txt\" exists already. Do you want to replace it?"));
  }

  // What the save dialog's choice becomes: a name typed without ".zip"
  // gets it, and the question about replacing concerns the name that will
  // be used.
  void newArchiveNameGetsItsSuffix_data() {
    // Each row gives the typed name, whether Backup.zip exists beforehand, the answer to the
    // replace question, the expected return and the name the path ends up with.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("result");
    QTest::newRow("new name") << "Backup" << false << false << true << "Backup.zip";
    QTest::newRow("with the suffix") << "Old.zip" << false << false << true << "Old.zip";
    QTest::newRow("existing, replaced") << "Backup" << true << true << true << "Backup.zip";
    QTest::newRow("existing, kept") << "Backup" << true << false << false << "Backup.zip";
  }
  void newArchiveNameGetsItsSuffix() {
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, replace);
    QFETCH(bool, accepted);
    QFETCH(QString, result);
    testsupport::TempDir tmp;
    // Only Backup.zip is ever created, so the Old.zip row finds nothing to replace.
    if (exists) testsupport::WriteFile(tmp / "Backup.zip", "old");
    // Local App subclass that records each name passed to ConfirmReplace and returns the row's
    // answer instead of asking.
    struct Confirming : App {
      QStringList asked;
      bool answer = false;
      bool ConfirmReplace(const QString& name) override {
        asked << name;
        return answer;
      }
    } app;
    app.answer = replace;
    const QString dir = QString::fromStdString(tmp.path().string());
    QString path = dir + "/" + typed;
    // AcceptArchiveName rewrites path in place: Backup becomes Backup.zip, and with Backup.zip
    // present and the answer false it returns false yet still leaves the suffixed path.
    QCOMPARE(app.AcceptArchiveName(path), accepted);
    QCOMPARE(path, dir + "/" + result);
    // The question names the suffixed Backup.zip, not the typed Backup, and is asked only when
    // that file exists.
    QCOMPARE(app.asked, exists ? QStringList{"Backup.zip"} : QStringList{});
  }

  void aboutWindowIsSingle() {
    ScriptedApp app;
    app.frmMain()->AppleAboutPellarc->trigger();
    FrmAbout* first = app.frmAbout();
    QVERIFY(first && first->isVisible());
    // Triggering the about action again must reuse the open window.
    app.frmMain()->AppleAboutPellarc->trigger();
    QCOMPARE(app.frmAbout(), first);
    first->close();
    // After close, frmAbout returns null; QTRY_VERIFY allows for that happening after close
    // returns.
    QTRY_VERIFY(!app.frmAbout());
  }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
