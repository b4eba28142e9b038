/*
 * Shows the archive's rows as a sortable, multi-select list and paints selected cells with a
 * gradient. SetRows wraps each ListRow in a ListItem, which keeps the row so that Rows,
 * SelectedRows, activation and drags can hand back the same ListRow. The delegate asks PaletteFor
 * and LineColour for the selection colours of each cell it paints. Drags out go through the
 * ExtractForDrag callback, which turns rows into local files. Drops in are accepted only from
 * other sources and reported as local paths through ItemsDropped.
 */
#include "app/gui/FSGradientListbox.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "app/gui/Artwork.h"

namespace {
// The fixed height that sizeHint gives every row; uniform row heights let the view use it for all
// rows.
constexpr int kRowHeight = 26;

// A row whose Size and Compressed columns sort by byte count.
class ListItem : public QTreeWidgetItem {
 public:
  explicit ListItem(const ListRow& row) : row_(row) {
    for (int c = 0; c < ListRow::kColumnCount; ++c) {
      setText(c, QString::fromStdString(row.Cell(c)));
    }
    setIcon(0, QIcon(artwork::FileKind(IconKindOf(row))));
  }
  const ListRow& row() const { return row_; }

  // Used by sortItems: when CompareRows has an answer for the sorted column, the rows compare by
  // their byte-count cells instead of the shown text. Text order alone would put "9" after "10";
  // byte counts put 9 before 10.
  bool operator<(const QTreeWidgetItem& other) const override {
    int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const auto& that = static_cast<const ListItem&>(other).row_;
    if (CompareRows(row_, that, column).has_value()) {
      // The rule answers "greater" or "not greater"; sorting needs a strict
      // order, so equal counts are not "less" either way (an order that says
      // a < b and b < a can make a sort run off its range).
      int key = column == ListRow::kSize ? ListRow::kSizeBytes : ListRow::kCompressedBytes;
      return DecimalValue(row_.Cell(key)) < DecimalValue(that.Cell(key));
    }
    // Columns without a byte-count rule sort by their visible text.
    return text(column) < other.text(column);
  }

 private:
  ListRow row_;
};
}  // namespace

FSGradientListbox::FSGradientListbox(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(ListRow::kColumnCount);
  setHeaderLabels({"Name", "Date", "Size", "Compressed", "Kind", "Resource Fork"});
  // Every column from the fifth on starts hidden; SetMacDetailsShown later shows only the two Mac
  // columns.
  for (int c = 4; c < ListRow::kColumnCount; ++c) setColumnHidden(c, true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setIconSize(QSize(24, 24));
  setItemDelegate(new GradientDelegate(this));
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFrameShape(QFrame::NoFrame);
  setAcceptDrops(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setDropIndicatorShown(false);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  header()->setStretchLastSection(false);
  for (int c = 0; c < 6; ++c) headerItem()->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
  // The cast holds because SetRows is the only place that adds items, and it adds only ListItems.
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    emit RowActivated(static_cast<const ListItem*>(item)->row());
  });
  // Sorting happens when the user clicks a heading; none is chosen at start.
  setSortingEnabled(true);
  // Section -1 means no sorted column, which SetRows checks before it re-sorts.
  header()->setSortIndicator(-1, Qt::AscendingOrder);
  header()->setSortIndicatorShown(true);
}

// Returns the top, bottom and top-line colours of the selection gradient.
FSGradientListbox::Palette FSGradientListbox::PaletteFor(bool active, bool enabled) {
  if (!active || !enabled) {
    return {QColor(168, 168, 168), QColor(121, 121, 121), QColor(145, 145, 145)};
  }
  return {QColor(84, 149, 229), QColor(14, 83, 207), QColor(53, 117, 218)};
}

// Line y of height h gets t = y/h of the bottom colour and (h - y)/h of the top. With the active
// palette, h = 26 and y = 13, both weights are 0.5: red (84 + 14) / 2 = 49, green 116, blue 218.
QColor FSGradientListbox::LineColour(const Palette& palette, int y, int height) {
  if (height <= 0) return palette.top;
  double t = static_cast<double>(y) / height;
  double u = static_cast<double>(height - y) / height;
  auto blend = [&](int top, int bottom) { return static_cast<int>(t * bottom + u * top); };
  return QColor(blend(palette.top.red(), palette.bottom.red()),
                blend(palette.top.green(), palette.bottom.green()),
                blend(palette.top.blue(), palette.bottom.blue()));
}

void FSGradientListbox::SetRows(const std::vector<ListRow>& rows) {
  // Keep the archive's order: rows are added unsorted, then the heading the
  // user chose (if any) sorts them.
  setSortingEnabled(false);
  clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const ListRow& row : rows) items.append(new ListItem(row));
  addTopLevelItems(items);
  setSortingEnabled(true);
  if (header()->sortIndicatorSection() >= 0) {
    sortItems(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
  }
  // Clearing drops the selection without a word; the captions that follow
  // it must hear of it.
  emit itemSelectionChanged();
}

// Rows come back in the list's current display order, sorted or not.
std::vector<ListRow> FSGradientListbox::Rows() const {
  std::vector<ListRow> rows;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    rows.push_back(static_cast<const ListItem*>(topLevelItem(i))->row());
  }
  return rows;
}

std::vector<ListRow> FSGradientListbox::SelectedRows() const {
  std::vector<ListRow> rows;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const auto* item = static_cast<const ListItem*>(topLevelItem(i));
    if (item->isSelected()) rows.push_back(item->row());
  }
  return rows;
}

void FSGradientListbox::FitColumns() {
  const int width = viewport()->width();
  // Percent tables, each adding up to 100. For a 760-pixel viewport with details, the first column
  // is 760 * 24 / 100 = 182 (integer division truncates), and the Kind column is 159.
  static const int kPlain[] = {35, 25, 20, 20};
  static const int kWithDetails[] = {24, 19, 11, 13, 21, 12};
  const int* percents = macDetails ? kWithDetails : kPlain;
  const int shown = macDetails ? 6 : 4;
  for (int c = 0; c < shown; ++c) setColumnWidth(c, width * percents[c] / 100);
}

void FSGradientListbox::SetMacDetailsShown(bool shown) {
  macDetails = shown;
  setColumnHidden(ListRow::kMacKind, !shown);
  setColumnHidden(ListRow::kResourceFork, !shown);
  FitColumns();
}

// Enter, Backspace and Delete are turned into signals and do not reach QTreeWidget. Every other
// key keeps the default handling.
void FSGradientListbox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* item = static_cast<const ListItem*>(currentItem())) {
        emit RowActivated(item->row());
      }
      return;
    case Qt::Key_Backspace: emit UpRequested(); return;
    case Qt::Key_Delete: emit DeleteKeyPressed(); return;
    default: QTreeWidget::keyPressEvent(event);
  }
}

// Called when a drag starts: the dragged rows are extracted at once. With no callback, no items,
// or no files made, there is no drag data.
QMimeData* FSGradientListbox::mimeData(const QList<QTreeWidgetItem*>& items) const {
  if (!ExtractForDrag || items.isEmpty()) return nullptr;
  std::vector<ListRow> rows;
  for (const QTreeWidgetItem* item : items) rows.push_back(static_cast<const ListItem*>(item)->row());
  const QList<QUrl> urls = ExtractForDrag(rows);
  if (urls.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

Qt::DropActions FSGradientListbox::supportedDropActions() const { return Qt::CopyAction; }

void FSGradientListbox::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  FitColumns();
}

// Matches the URL list that mimeData puts into the drag.
QStringList FSGradientListbox::mimeTypes() const { return {"text/uri-list"}; }

// Rows dragged from this list and let go over it again would be added
// back as the copies they were extracted to: such drops are refused.
void FSGradientListbox::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() != this && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

// Move events apply the same test as enter events, so the whole list keeps one rule for where a
// drop is allowed.
void FSGradientListbox::dragMoveEvent(QDragMoveEvent* event) {
  if (event->source() != this && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FSGradientListbox::dropEvent(QDropEvent* event) {
  if (event->source() == this) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The drop is accepted before the paths are reported.
  HandleDrop(event->mimeData());
}

// Non-local URLs are dropped from the list. The signal is still emitted when none remain, with an
// empty list.
void FSGradientListbox::HandleDrop(const QMimeData* data) {
  QStringList paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  emit ItemsDropped(paths);
}

// Called once for each cell, so every column of a selected row paints its own gradient.
void GradientDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const bool selected = opt.state & QStyle::State_Selected;
  if (selected) {
    const auto* list = qobject_cast<const FSGradientListbox*>(opt.widget);
    // A missing list counts as inactive and disabled, which gives the grey palette.
    bool active = list && list->window()->isActiveWindow();
    bool enabled = list && list->isEnabled();
    auto palette = FSGradientListbox::PaletteFor(active, enabled);
    const QRect r = opt.rect;
    const int h = r.height();
    painter->save();
    // Lines 0 to h - 1 only: line h belongs to the row below, which is not
    // repainted when this row loses its selection.
    for (int y = 0; y < h; ++y) {
      painter->setPen(FSGradientListbox::LineColour(palette, y, h));
      painter->drawLine(r.left(), r.top() + y, r.right(), r.top() + y);
    }
    painter->setPen(palette.topLine);
    painter->drawLine(r.left(), r.top(), r.right(), r.top());
    painter->restore();
  }
  // The style draws the icon and text over that background: with the
  // selected state cleared it paints no highlight of its own.
  opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  // White on the selection gradient, black elsewhere; both palette roles are set so the style uses
  // this colour in either state.
  const QColor text = selected ? QColor(255, 255, 255) : QColor(0, 0, 0);
  opt.palette.setColor(QPalette::Text, text);
  opt.palette.setColor(QPalette::HighlightedText, text);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QSize GradientDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(kRowHeight);
  return size;
}
