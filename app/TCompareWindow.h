#pragma once
// The window "Vergleichen": two parameter sets side by side, row by row, as the Parameters
// page shows each (display units, temperatures, charger models, name variants), the changed
// rows highlighted, a filter "nur Unterschiede", and below the statistics that differ. Each
// side is the image, a .par file, a stored set of the service history or the controller,
// read now into scratch memory. Copy and Print work on it as on the pages.
// The window only shows; the comparison is SetComparison's.

#include <QWidget>
#include <optional>
#include <string>

#include "session/SetComparison.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace talvena {

struct Terminal;
class HistoryReader;

class TCompareWindow : public QWidget {
 public:
  // Kinds of source, in the order of the choice boxes.
  enum Source { Image, File, History, Controller };

  TCompareWindow(Terminal& t, HistoryReader& history, QWidget* parent);

  // Sets a side: `text` as talvenactl names a set ("Bild", a path, "history:12",
  // "port:NAME").
  void SetSide(int side, const std::string& text);
  // Loads both sides and compares them; false (the message shown) when a side could not be
  // had or the sets cannot be compared.
  bool Compare();
  void CopyAll();
  void Print();

  const std::optional<SetComparison>& Comparison() const { return comparison_; }
  // The text Copy and Print take: what the table shows.
  std::vector<std::string> Lines() const;

  QComboBox* SourceBox[2] = {};
  QLineEdit* SourceEdit[2] = {};
  QPushButton* BrowseButton[2] = {};
  QPushButton* CompareButton = nullptr;
  QCheckBox* OnlyDifferences = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* PrintButton = nullptr;
  QLabel* Summary = nullptr;
  QTableWidget* CompareTable = nullptr;
  QLabel* StatisticsLabel = nullptr;
  QTableWidget* StatisticsTable = nullptr;
  QMenu* Popup = nullptr;

 private:
  void SourceChanged(int side);
  void Browse(int side);
  void ApplyFilter();
  void Show();
  void Clear(const QString& why);

  Terminal& t_;
  HistoryReader& history_;
  std::optional<SetComparison> comparison_;
  std::string labels_[2];
};

}  // namespace talvena
