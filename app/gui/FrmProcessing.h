#pragma once
// The sheet that covers the main window while a command works: what it works
// on, a bar that shows how far it got when the total is known (and animates
// when it is not), and a Cancel button that asks the running command to stop
// after the item in progress.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

class FrmProcessing : public QDialog {
  Q_OBJECT
 public:
  explicit FrmProcessing(QWidget* parent);

  QLabel* StaticText1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* CancelButton = nullptr;

  // `item` elided to the label's width; a total of 0 makes the bar
  // indeterminate.
  void SetProgress(const QString& item, double done, double total);

 signals:
  void CancelRequested();

 protected:
  void reject() override;  // Escape cancels too, but never just hides the sheet
};
