/*
 * Implements the small owner-drawn widgets: a round lamp, a cell delegate that paints rows in
 * caller-supplied colours and hands edits out only on Enter, a parameter table that consults
 * editAllowed before any editor opens, and a combo box that can show text outside its item list.
 */
#include "app/Widgets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

namespace talvena {

TLamp::TLamp(QWidget* parent) : QWidget(parent) {
  setFixedSize(17, 17);
}

void TLamp::SetColor(QColor color) {
  // An unchanged colour schedules no repaint.
  if (color == color_) return;
  color_ = color;
  update();
}

void TLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(color_);
  // The half-pixel inset keeps the 1-pixel black outline inside the 17 x 17 widget.
  p.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

TCellDelegate::TCellDelegate(QObject* parent, std::function<QColor(int)> background,
                             std::function<QColor(int)> foreground, std::function<QFont()> font)
    : QStyledItemDelegate(parent),
      background_(std::move(background)),
      foreground_(std::move(foreground)),
      font_(std::move(font)) {}

void TCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const int row = index.row();
  painter->save();
  // The fill ignores the selection state, so a selected cell is painted like any other.
  painter->fillRect(option.rect, background_(row));
  painter->setClipRect(option.rect);
  painter->setPen(foreground_(row));
  painter->setFont(font_());
  const QRect textRect = option.rect.adjusted(1, 3, 0, 0);
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

QWidget* TCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex& index) const {
  // With editAllowed unset no cell ever gets an editor.
  if (!editAllowed || !editAllowed(index.row(), index.column())) return nullptr;
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  editor->setFont(font_());
  // The cell is stored on the editor so that eventFilter can ask the rules again for it later.
  editor->setProperty("row", index.row());
  editor->setProperty("column", index.column());
  // createEditor is const, but the filter has to be installed on this delegate, hence the cast.
  editor->installEventFilter(const_cast<TCellDelegate*>(this));
  return editor;
}

void TCellDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
  // Leaving the editor in any other way than Enter keeps the value as it was.
}

bool TCellDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QLineEdit*>(object);
  const QEvent::Type type = event->type();
  // These are the events that could change the editor's text: typing, input methods, the context
  // menu's paste and a drop.
  if (editor != nullptr && (type == QEvent::KeyPress || type == QEvent::InputMethod ||
                            type == QEvent::ContextMenu || type == QEvent::Drop)) {
    const int row = editor->property("row").toInt();
    const int column = editor->property("column").toInt();
    if (!editAllowed || !editAllowed(row, column)) {
      // The rules changed while the editor was open: it takes nothing more and goes.
      emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      return true;
    }
    auto* key = type == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
    if (key != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // The text is read before closeEditor hands the editor back to the view; onEnter then
      // receives it, and the model is never written here.
      const QString text = editor->text();
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      if (onEnter) onEnter(row, text);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

TParamGrid::TParamGrid(QWidget* parent) : QTableWidget(parent) {}

bool TParamGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // An invalid index is left to the base class.
  if (index.isValid() && (!editAllowed || !editAllowed(index.row(), index.column()))) return false;
  return QTableWidget::edit(index, trigger, event);
}

void TParamGrid::keyPressEvent(QKeyEvent* event) {
  // A key the filter swallows never reaches the table or its edit triggers.
  if (keyFilter && keyFilter(event)) {
    event->accept();
    return;
  }
  // While editing, Enter is handled by the editor's filter; without an editor it goes to onEnter
  // with the current row, -1 when there is none.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      state() != QAbstractItemView::EditingState) {
    if (onEnter) onEnter(currentRow());
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void TChargerBox::SetModels(const QStringList& names) {
  // A box that gets its first items selects the first one; the cell's text is put back.
  clear();
  addItems(names);
  ShowText(wanted_);
}

void TChargerBox::ShowText(const QString& text) {
  wanted_ = text;
  const int index = findText(text);
  outsideText_ = index < 0 ? text : QString();
  // Index -1 clears the selection when the text is not in the list.
  setCurrentIndex(index);
  update();
}

void TChargerBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();  // the grid's viewport scrolls instead
    return;
  }
  QComboBox::wheelEvent(event);
}

QString TChargerBox::ShownText() const {
  return currentIndex() >= 0 ? currentText() : outsideText_;
}

void TChargerBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // The frame is drawn from the style's own option; only the label then gets ShownText, so text
  // outside the list appears with no item selected.
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace talvena
