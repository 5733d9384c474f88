#pragma once
// The About box: program name, the range of parameter versions served, and the PIN field
// through which a service user identifies.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace talvena {

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Clears the PIN field, shows the user number of PIN entry 1, runs the box modally and
  // returns what the PIN field holds when it closed, however it was closed.
  QString Run(int pin1User);

  QLineEdit* PinField() const { return PIN; }
  QLabel* VersionLabel() const { return Version; }
  QLabel* UserLabel() const { return USN; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormActivate();

  QLabel* Image1 = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* USN = nullptr;
  QLabel* PINLABEL = nullptr;
  QLineEdit* PIN = nullptr;
  QPushButton* OKButton = nullptr;
};

}  // namespace talvena
