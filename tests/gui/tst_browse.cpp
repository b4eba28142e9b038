// The list as people use it: folders with and without entries of their own,
// opening them (double-click, Enter) and going back (Up, Backspace), opening
// files, the Delete key, dragging rows out, and the Mac details.
#include <QMimeData>
#include <QtTest>

#include "engine/ExtractSupport.h"
#include "engine/ZipArchive.h"
#include "engine/ZipBytes.h"
#include "gui/ScriptedApp.h"
#include "support/TestSupport.h"

namespace {
// Builds a four-entry zip in a temporary folder, opens it through the scripted app, and shows and
// activates the main window so mouse and key events reach the list. The members are initialised in
// declaration order, so w comes from app and list comes from w.
struct Fixture {
  testsupport::TempDir tmp;
  ScriptedApp app;
  FrmMain* w = app.frmMain();
  FSGradientListbox* list = w->listFiles;

  Fixture() {
    // The only folders are the path prefixes of docs/a.txt and docs/sub/b.txt, so the list has to
    // make the rows for docs and docs/sub itself.
    ziptest::Archive a;
    // No folder entries at all, as most tools write archives.
    a.entries = {{.name = "read me.txt", .data = "hello"},
                 {.name = "docs/a.txt", .data = std::string(3000, 'a')},
                 {.name = "docs/sub/b.txt", .data = "bee"},
                 {.name = "app", .data = extracttest::MacBinaryStream(
                                     "data", std::string(300, 'r'),
                                     {.name = "app", .type = "APPL", .creator = "KAHL"})}};
    testsupport::WriteFile(tmp / "a.zip", a.Build().bytes);
    app.OpenDocument(QString::fromStdString((tmp / "a.zip").string()));
    // Showing and activating the window lets doubleClick find real row rectangles and lets
    // keyClick reach the list.
    w->show();
    w->activateWindow();
  }
  // Returns the column-0 text of each top-level row in display order, which the tests compare
  // against their expected orders.
  QStringList names() {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
  }
  // Returns the first top-level row whose name matches exactly, or nullptr. Callers that
  // dereference the result assume the row is there.
  QTreeWidgetItem* item(const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i);
    }
    return nullptr;
  }
  // Waits until the window is exposed so the row rectangle is valid. A failed QVERIFY here returns
  // only from this helper, not from the test that called it.
  void doubleClick(const QString& name) {
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTreeWidgetItem* it = item(name);
    QVERIFY(it);
    const QPoint at = list->visualItemRect(it).center();
    // A double-click counts on the row its first press went to.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Reopens the archive from disk with a fresh ZipArchive, so the result is what was written and
  // not what the window holds. If the open fails, the result is empty.
  std::vector<std::string> paths() {
    ZipArchive a;
    std::vector<std::string> out;
    if (!a.Open(FolderItem(tmp / "a.zip"), false)) return out;
    // Entries are numbered from 1 to EntryCount inclusive.
    for (int32_t i = 1; i <= a.EntryCount(); ++i) out.push_back(a.Entry(i)->RawPath());
    return out;
  }
};
}  // namespace

class TestBrowse : public QObject {
  Q_OBJECT
 private slots:
  void foldersWithoutEntriesShowWithTheirSums() {
    Fixture f;
    // The top-level rows follow the order in which each name first appears in the archive.
    QCOMPARE(f.names(), (QStringList{"read me.txt", "docs", "app"}));
    // The folder sums everything under it, including docs/sub: 3000 + 3 = 3003 bytes, and 3003 /
    // 1024 ≈ 2.93, shown as 2.9 KB.
    QCOMPARE(f.item("docs")->text(ListRow::kSize), QString("2.9 KB"));
    QVERIFY(f.w->lblStats->text().startsWith("Original Size: 3.6 KB"));
    QVERIFY(f.w->pathBar->isHidden());
  }

  // Both rows run the same navigation: one by mouse and Up button, the other by Return and
  // Backspace.
  void openingFoldersAndGoingBack_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("double-click and Up") << false;
    QTest::newRow("Enter and Backspace") << true;
  }
  void openingFoldersAndGoingBack() {
    QFETCH(bool, byKeyboard);
    Fixture f;
    // Taken at the root so that the check inside a folder proves the line does not change.
    const QString stats = f.w->lblStats->text();
    auto open = [&](const QString& name) {
      if (byKeyboard) {
        // Return acts on the current item, so the row is made current first.
        f.list->setCurrentItem(f.item(name));
        QTest::keyClick(f.list, Qt::Key_Return);
      } else {
        f.doubleClick(name);
      }
    };
    auto up = [&] {
      if (byKeyboard) {
        QTest::keyClick(f.list, Qt::Key_Backspace);
      } else {
        f.w->upButton->click();
      }
    };
    open("docs");
    QCOMPARE(f.names(), (QStringList{"a.txt", "sub"}));
    // The path bar appears only below the root and names the folder with leading and trailing
    // slashes.
    QVERIFY(f.w->pathBar->isVisible());
    QCOMPARE(f.w->lblPath->text(), QString("/docs/"));
    QCOMPARE(f.w->lblStats->text(), stats);  // still the whole archive
    open("sub");
    QCOMPARE(f.names(), QStringList{"b.txt"});
    QCOMPARE(f.w->lblPath->text(), QString("/docs/sub/"));
    up();
    QCOMPARE(f.names(), (QStringList{"a.txt", "sub"}));
    up();
    QCOMPARE(f.names(), (QStringList{"read me.txt", "docs", "app"}));
    QVERIFY(f.w->pathBar->isHidden());
  }

  // OpenUrl is replaced so the opened URLs are recorded and reported as handled, and nothing is
  // launched.
  void aFileOpensAsAnExtractedCopy() {
    Fixture f;
    QList<QUrl> opened;
    f.app.OpenUrl = [&](const QUrl& url) {
      opened << url;
      return true;
    };
    f.doubleClick("read me.txt");
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened[0].isLocalFile());
    QCOMPARE(QFileInfo(opened[0].toLocalFile()).fileName(), QString("read me.txt"));
    // The copy handed to OpenUrl is a local file holding the entry's bytes.
    QCOMPARE(testsupport::ReadFile(opened[0].toLocalFile().toStdString()), std::string("hello"));
    // Inside a folder too, and no question about the earlier copy.
    f.doubleClick("docs");
    f.doubleClick("a.txt");
    QCOMPARE(opened.size(), 2);
    // A copy from inside a folder keeps the folder path under its extraction location.
    QVERIFY(opened[1].toLocalFile().endsWith("/docs/a.txt"));
    QVERIFY(f.app.asked.isEmpty());
  }

  // When OpenUrl reports failure, the app shows a message that quotes the file name.
  void aFileNoApplicationOpensIsReported() {
    Fixture f;
    f.app.OpenUrl = [](const QUrl&) { return false; };
    f.doubleClick("read me.txt");
    QCOMPARE(f.app.asked, QStringList{"No application opens \"read me.txt\"."});
  }

  void theDeleteKeyDeletes() {
    Fixture f;
    QTest::keyClick(f.list, Qt::Key_Delete);  // nothing selected: nothing happens
    // The archive on disk holds four entries, with no folder entries among them.
    QCOMPARE(f.paths().size(), 4u);
    f.item("docs")->setSelected(true);
    QTest::keyClick(f.list, Qt::Key_Delete);
    // The docs row stands for docs/a.txt and docs/sub/b.txt, so both leave the file on disk and
    // the list.
    QCOMPARE(f.paths(), (std::vector<std::string>{"read me.txt", "app"}));
    QCOMPARE(f.names(), (QStringList{"read me.txt", "app"}));
  }

  // Asks the model for mime data directly instead of doing a real drag. The selected rows must
  // come back as local files already extracted, with a folder as a directory that keeps its nested
  // content.
  void rowsDraggedOutBecomeFiles() {
    Fixture f;
    f.item("docs")->setSelected(true);
    f.item("read me.txt")->setSelected(true);
    const QModelIndexList rows = f.list->selectionModel()->selectedRows();
    std::unique_ptr<QMimeData> data(f.list->model()->mimeData(rows));
    QVERIFY(data);
    QStringList files;
    for (const QUrl& url : data->urls()) files << url.toLocalFile();
    QCOMPARE(files.size(), 2);
    // The URL order is not fixed, so the list is sorted first. "/docs" sorts before "/read me.txt"
    // because 'd' < 'r'.
    files.sort();
    QVERIFY(files[0].endsWith("/docs"));
    QVERIFY(files[1].endsWith("/read me.txt"));
    QCOMPARE(testsupport::ReadFile((files[0] + "/sub/b.txt").toStdString()), std::string("bee"));
    // The extraction finishes before mimeData returns, leaving no command running and no sheet
    // visible.
    QVERIFY(!f.app.CommandRunning());
    QVERIFY(!f.app.frmProcessing() || !f.app.frmProcessing()->isVisible());
  }

  void macDetailsShowFromTheViewMenu() {
    Fixture f;
    // The Mac columns stay hidden until ViewMacDetails is checked.
    QVERIFY(f.list->isColumnHidden(ListRow::kMacKind));
    QVERIFY(f.list->isColumnHidden(ListRow::kResourceFork));
    f.w->ViewMacDetails->trigger();
    QVERIFY(!f.list->isColumnHidden(ListRow::kMacKind));
    QVERIFY(!f.list->isColumnHidden(ListRow::kResourceFork));
    QCOMPARE(f.list->headerItem()->text(ListRow::kMacKind), QString("Kind"));
    QCOMPARE(f.list->headerItem()->text(ListRow::kResourceFork), QString("Resource Fork"));
    // The kind joins the type and creator given in the fixture with the form. The resource fork is
    // the 300 bytes of 'r'.
    QCOMPARE(f.item("app")->text(ListRow::kMacKind), QString("APPL/KAHL, MacBinary"));
    QCOMPARE(f.item("app")->text(ListRow::kResourceFork), QString("300 Bytes"));
    QCOMPARE(f.item("read me.txt")->text(ListRow::kMacKind), QString());
    // The shown columns share the width.
    int sum = 0;
    // The first six columns are summed; once the Mac columns show, they must still fit inside the
    // viewport.
    for (int c = 0; c < 6; ++c) sum += f.list->columnWidth(c);
    QVERIFY(sum <= f.list->viewport()->width());
    // A second trigger unchecks the action and hides the columns again.
    f.w->ViewMacDetails->trigger();
    QVERIFY(f.list->isColumnHidden(ListRow::kMacKind));
  }

  // The view is inside docs with nothing selected, yet Extract All still takes every entry with
  // its full path.
  void extractAllTakesEveryEntryFromInsideAFolder() {
    Fixture f;
    f.doubleClick("docs");
    // app.files is what ScriptedApp hands back when the command asks for a location.
    f.app.files = {FolderItem(f.tmp / "out")};
    // The destination must exist before the command runs.
    std::filesystem::create_directories(f.tmp / "out");
    QCOMPARE(f.w->toolExtract->text(), QString("Extract All"));
    f.w->toolExtract->trigger();
    QCOMPARE(testsupport::ReadFile(f.tmp / "out/read me.txt"), std::string("hello"));
    QCOMPARE(testsupport::ReadFile(f.tmp / "out/docs/sub/b.txt"), std::string("bee"));
    QVERIFY(std::filesystem::exists(f.tmp / "out/app"));
  }
};

QTEST_MAIN(TestBrowse)
#include "tst_browse.moc"
