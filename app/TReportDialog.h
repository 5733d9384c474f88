#pragma once
// The dialog "Servicebericht": the controller (from the service history), the visit (by
// default the latest day with sets of it), remarks and the PDF file; "Erstellen" writes the
// report that talvenactl report-visit writes too.

#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace talvena {

struct Terminal;
class HistoryReader;

class TReportDialog : public QWidget {
 public:
  TReportDialog(Terminal& t, HistoryReader& history, QWidget* parent);

  // Lists the controllers of the history again; the one seen last is chosen.
  void Refresh();
  // Chooses a controller and sets the visit to its latest day.
  void ChooseSerial(int serial);
  // Builds and writes the report; false (the message shown) when it could not be made.
  bool Create();

  QComboBox* SerialBox = nullptr;
  QDateEdit* FromEdit = nullptr;
  QDateEdit* ToEdit = nullptr;
  QPlainTextEdit* RemarkEdit = nullptr;
  QLineEdit* PathEdit = nullptr;
  QPushButton* BrowseButton = nullptr;
  QPushButton* CreateButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QLabel* StatusLabel = nullptr;

 private:
  void SerialChosen();
  void Browse();

  Terminal& t_;
  HistoryReader& history_;
  std::vector<int> serials_;
};

}  // namespace talvena
