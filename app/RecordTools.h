#pragma once
// The service history's entries of the menu "Werkzeuge" ("Vergleichen…", "Verlauf…",
// "Servicebericht…"), after a separator below the entries before them, and the windows they
// open. The windows are made on first use and live as long as the main window, whose child
// this is.

#include <QObject>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace talvena {

struct Terminal;
class HistoryReader;
class TCompareWindow;
class THistoryWindow;
class TReportDialog;
class WriteSafety;

class RecordTools : public QObject {
  Q_OBJECT

 public:
  // `window` is the main window, which owns the windows; `tools` the menu "Werkzeuge".
  RecordTools(QWidget* window, QMenu* tools, Terminal& t);
  ~RecordTools() override;

  TCompareWindow& Compare();
  THistoryWindow& History();
  TReportDialog& Report();
  HistoryReader& Reader() { return *reader_; }

  // The menu commands: open (or bring up) the window.
  void Vergleichen1Click();
  void Verlauf1Click();
  void Servicebericht1Click();
  // From "Verlauf": compare two sets, or load one into the image.
  void CompareSets(const std::string& a, const std::string& b);
  void LoadStoredSet(int64_t id);

  QAction* Vergleichen1 = nullptr;
  QAction* Verlauf1 = nullptr;
  QAction* Servicebericht1 = nullptr;

 private:
  QWidget* window_;
  Terminal& t_;
  std::unique_ptr<HistoryReader> reader_;
  std::unique_ptr<WriteSafety> safety_;
  TCompareWindow* compare_ = nullptr;
  THistoryWindow* history_ = nullptr;
  TReportDialog* report_ = nullptr;
};

}  // namespace talvena
