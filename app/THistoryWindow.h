#pragma once
// The window "Verlauf": the controllers in the service history (serial, version, last seen,
// number of sets), the chosen one's sets newest first (time, kind, user, level, check byte, a
// mark where a Write was not verified), the write journal of the chosen set and the events
// of that controller. From here two sets are compared, and "In das Bild laden" puts a stored
// set into the image as if it had been opened from a .par file.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/HistoryRecords.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace talvena {

class HistoryReader;

class THistoryWindow : public QWidget {
 public:
  // `compare` opens the comparison of two sets ("history:ID" or "Bild"); `load` puts a stored
  // set into the image.
  THistoryWindow(HistoryReader& history,
                 std::function<void(const std::string& a, const std::string& b)> compare,
                 std::function<void(int64_t id)> load, QWidget* parent);

  // Reads the controllers again, keeping the chosen one.
  void Refresh();
  // Shows the sets and events of a controller.
  void ShowController(int serial);
  // The IDs of the chosen sets, in the list's order.
  std::vector<int64_t> ChosenSets() const;
  void CompareChosen();
  void LoadChosen();

  QTableWidget* ControllerTable = nullptr;
  QTableWidget* SetTable = nullptr;
  QTabWidget* Details = nullptr;
  QLabel* JournalLabel = nullptr;
  QTableWidget* JournalTable = nullptr;
  QTableWidget* EventTable = nullptr;
  QPushButton* RefreshButton = nullptr;
  QPushButton* CompareButton = nullptr;
  QPushButton* LoadButton = nullptr;
  QLabel* StatusLabel = nullptr;

 private:
  void SetChosen();
  void ShowJournal(int64_t id);
  bool Failed(const std::string& message);

  HistoryReader& history_;
  std::function<void(const std::string&, const std::string&)> compare_;
  std::function<void(int64_t)> load_;
  std::vector<history::ControllerRow> controllers_;
  std::vector<history::SetSummary> sets_;
  int serial_ = -1;
};

}  // namespace talvena
