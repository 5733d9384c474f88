#pragma once
// Small widgets of the main window: the status lamps and the two owner-drawn grids.

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWidget>
#include <functional>

namespace talvena {

// A 17 x 17 round lamp; white until the first record gives it a colour.
class TLamp : public QWidget {
 public:
  explicit TLamp(QWidget* parent = nullptr);
  void SetColor(QColor color);
  QColor Color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_ = Qt::white;
};

// Paints a cell as the terminal's grids do: a filled background and the text 1 pixel right
// of the left edge and 3 pixels below the top, clipped to the cell; the selected cell looks
// like the others. `background` and `foreground` decide the colours per row.
class TCellDelegate : public QStyledItemDelegate {
 public:
  TCellDelegate(QObject* parent, std::function<QColor(int row)> background,
                std::function<QColor(int row)> foreground, std::function<QFont()> font);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // Editing (only the parameter grid edits): the editor is committed by Enter alone.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  bool eventFilter(QObject* object, QEvent* event) override;

  // Called with the row and the editor's text when Enter is pressed in an editor.
  std::function<void(int row, const QString& text)> onEnter;
  // Whether an editor may open on the cell and take keys, pastes and its context menu; asked
  // again for every key, since the access level may have changed meanwhile. Unset: never.
  std::function<bool(int row, int column)> editAllowed;

 private:
  std::function<QColor(int)> background_;
  std::function<QColor(int)> foreground_;
  std::function<QFont()> font_;
};

// The parameter grid: keys are filtered by the editing rules before the table sees them,
// and no edit trigger (key, double-click, editItem) opens an editor the rules do not allow.
class TParamGrid : public QTableWidget {
 public:
  explicit TParamGrid(QWidget* parent = nullptr);
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Step 1 and 2 of the key rules: true when the key is swallowed.
  std::function<bool(QKeyEvent* event)> keyFilter;
  // Enter with no editor open.
  std::function<void(int row)> onEnter;
  // Whether an editor may open on the cell. Unset: never.
  std::function<bool(int row, int column)> editAllowed;

 protected:
  using QTableWidget::edit;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The charger model box over the model's value cell. A model byte without an entry in the
// list ("?", "QUORA 90T4") is shown as text with no item selected, so that the box always
// shows what the cell under it holds.
class TChargerBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Replaces the list; the text shown stays the one last given to ShowText.
  void SetModels(const QStringList& names);
  // Selects the item of this text, or shows the text itself when no item has it.
  void ShowText(const QString& text);
  // The text the box shows.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A wheel turned over the box while scrolling the grid beneath it must not pick a model:
  // only a box the person has clicked or tabbed into takes the wheel.
  void wheelEvent(QWheelEvent* event) override;

 private:
  QString wanted_;
  QString outsideText_;
};

}  // namespace talvena
