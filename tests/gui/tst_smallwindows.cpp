/*
 * Checks the About window and the processing sheet, each built on its own without the app. The
 * cases cover the About window's close keys, layout and link, and the sheet's size, flags,
 * cancelling, progress mapping and name shortening.
 */
#include <QSignalSpy>
#include <QtTest>

#include "app/gui/FrmAbout.h"
#include "app/gui/FrmProcessing.h"

class TestSmallWindows : public QObject {
  Q_OBJECT
 private slots:
  // Ctrl+W closes with or without Shift; W alone does nothing.
  void aboutWindowClosesWithCtrlW_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Ctrl+W") << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+W") << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
    QTest::newRow("W") << int(Qt::NoModifier) << false;
  }
  void aboutWindowClosesWithCtrlW() {
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    // The QPointer becomes null if the window deletes itself on close. Delivering DeferredDelete
    // events runs any pending deleteLater, and deleting a null QPointer does nothing.
    QPointer<FrmAbout> about = new FrmAbout;
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->windowTitle(), QString("About Pellarc"));
    QCOMPARE(about->size(), QSize(285, 235));
    // The literal and the PELLARC_VERSION macro join into one string.
    QVERIFY(about->lblVer->text().startsWith("Pellarc " PELLARC_VERSION));
    QTest::keyClick(about, Qt::Key_W, Qt::KeyboardModifiers(modifiers));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(about.isNull() || !about->isVisible(), closes);
    delete about;
  }

  void aboutTextFits() {
    FrmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.lblVer->text(), FrmAbout::LongVersion());
    QVERIFY(about.lblVer->wordWrap());
    // The version label wraps, fits its height and ends above the link label, and the web address
    // fits on one line.
    QVERIFY(about.lblVer->heightForWidth(about.lblVer->width()) <= about.lblVer->height());
    QVERIFY(about.lblVer->geometry().bottom() < about.StaticText3->geometry().top());
    QVERIFY(about.StaticText3->fontMetrics().horizontalAdvance(FrmAbout::WebAddress()) <=
            about.StaticText3->width());
  }

  void linkOpensOnReleaseWherever() {
    FrmAbout about;
    QStringList opened;
    about.OpenUrl = [&](const QString& address) { opened << address; };
    QTest::mousePress(about.StaticText3, Qt::LeftButton);
    QVERIFY(opened.isEmpty());
    // Press alone opens nothing; the release opens the address even at a point outside the label.
    QTest::mouseRelease(about.StaticText3, Qt::LeftButton, {}, QPoint(-50, -50));
    QCOMPARE(opened, QStringList{FrmAbout::WebAddress()});
  }

  void processingSheetIsIndeterminateAndCancels() {
    QWidget parent;
    FrmProcessing sheet(&parent);
    QCOMPARE(sheet.size(), QSize(280, 82));
    QCOMPARE(sheet.StaticText1->text(), QString("Processing..."));
    // A maximum of 0 is the busy, indeterminate bar the sheet starts with.
    QCOMPARE(sheet.ProgressBar1->maximum(), 0);
    QCOMPARE(sheet.windowModality(), Qt::WindowModal);
    QSignalSpy spy(&sheet, &FrmProcessing::CancelRequested);
    sheet.CancelButton->click();
    // The button and Escape each emit CancelRequested once.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QCOMPARE(spy.count(), 2);
  }

  void processingSheetIsNoOrdinaryWindow() {
    QWidget parent;
    FrmProcessing sheet(&parent);
    QCOMPARE(sheet.windowTitle(), QString("Pellarc"));
    const Qt::WindowFlags flags = sheet.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
  }

  void processingSheetNamesTheItemAndShowsHowFar_data() {
    QTest::addColumn<double>("done");
    QTest::addColumn<double>("total");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    // SetProgress maps done/total onto 0..1000: 50/100 gives 500, 150/100 is held at 1000, 3e9/6e9
    // gives 500 even though both exceed int, and a total of 0 leaves the bar indeterminate.
    QTest::newRow("half of a known total") << 50.0 << 100.0 << 1000 << 500;
    QTest::newRow("past the total") << 150.0 << 100.0 << 1000 << 1000;
    QTest::newRow("beyond int") << 3e9 << 6e9 << 1000 << 500;
    QTest::newRow("unknown total") << 5.0 << 0.0 << 0 << 0;
  }
  void processingSheetNamesTheItemAndShowsHowFar() {
    QFETCH(double, done);
    QFETCH(double, total);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QWidget parent;
    FrmProcessing sheet(&parent);
    sheet.SetProgress("Adding \"a.txt\"", done, total);
    QCOMPARE(sheet.StaticText1->text(), QString("Adding \"a.txt\""));
    QCOMPARE(sheet.ProgressBar1->maximum(), maximum);
    // The value is checked only for a determinate bar.
    if (maximum > 0) QCOMPARE(sheet.ProgressBar1->value(), value);
  }

  void aLongItemNameIsShortenedInTheMiddle() {
    QWidget parent;
    FrmProcessing sheet(&parent);
    const QString name = "Extracting \"" + QString(200, 'x') + "/end.txt\"";
    // A 200-character path is shortened in the middle: the start and "end.txt" stay, the text fits
    // the label width, and the full name goes to the tooltip.
    sheet.SetProgress(name, 0, 0);
    QVERIFY(sheet.StaticText1->text().startsWith("Extracting"));
    QVERIFY(sheet.StaticText1->text().endsWith("end.txt\""));
    QVERIFY(sheet.StaticText1->fontMetrics().horizontalAdvance(sheet.StaticText1->text()) <=
            sheet.StaticText1->width());
    QCOMPARE(sheet.StaticText1->toolTip(), name);
  }
};

QTEST_MAIN(TestSmallWindows)
#include "tst_smallwindows.moc"
