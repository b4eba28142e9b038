#include "app/gui/FrmProcessing.h"

#include <algorithm>

namespace {
// The bar counts in thousandths: byte totals pass int's range.
constexpr int kSteps = 1000;
}  // namespace

FrmProcessing::FrmProcessing(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmProcessing");
  // Where the window system shows a sheet as a dialog of its own, its title
  // names the program, and it has neither close, minimise nor maximise
  // buttons: Cancel is the one way out.
  setWindowTitle("Pellarc");
  setWindowModality(Qt::WindowModal);
  setFixedSize(280, 82);
  StaticText1 = new QLabel("Processing...", this);
  StaticText1->setGeometry(7, 25, 267, 24);
  StaticText1->setAlignment(Qt::AlignCenter);
  QFont font = StaticText1->font();
  font.setPixelSize(12);
  StaticText1->setFont(font);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setGeometry(90, 49, 100, 12);
  ProgressBar1->setRange(0, 0);  // indeterminate until a total is known
  ProgressBar1->setTextVisible(false);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setGeometry(200, 44, 72, 24);
  connect(CancelButton, &QPushButton::clicked, this, &FrmProcessing::CancelRequested);
}

void FrmProcessing::SetProgress(const QString& item, double done, double total) {
  const QString text = item.isEmpty() ? QString("Processing...") : item;
  StaticText1->setToolTip(text);
  StaticText1->setText(
      StaticText1->fontMetrics().elidedText(text, Qt::ElideMiddle, StaticText1->width() - 4));
  if (total > 0) {
    ProgressBar1->setRange(0, kSteps);
    ProgressBar1->setValue(static_cast<int>(std::clamp(done / total, 0.0, 1.0) * kSteps));
  } else {
    ProgressBar1->setRange(0, 0);
  }
}

void FrmProcessing::reject() { emit CancelRequested(); }
