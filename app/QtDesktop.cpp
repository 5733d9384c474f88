/*
 * Answers the person-facing calls of the interface with Qt's modal dialogs, each parented to
 * owner_. Message boxes get their German button texts set directly. The open and save dialogs
 * start at the path DialogStart builds from initialDirectory and the current name, and they filter
 * for .par files. Printing and starting a program are handed to PrintLinesWithDialog and
 * StartDetachedProgram.
 */
#include "app/QtDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "output/PagePrinter.h"
#include "output/ProgramStart.h"

namespace talvena {
namespace {

constexpr const char* kParameterFilter = "Parameters (*.par)";

// The dialog opens on the name it holds ("Untitled" after a read), in the start directory
// unless the name carries its own.
QString DialogStart(const QString& directory, const std::string& fileName) {
  if (fileName.empty()) return directory;
  const QFileInfo info(QString::fromStdString(fileName));
  // For example, directory "/data" and name "Untitled" give "/data/Untitled", while an absolute
  // "/tmp/a.par" is kept as it is.
  return info.isAbsolute() ? info.filePath() : QDir(directory).filePath(info.filePath());
}

}  // namespace

MsgAnswer QtDesktop::MessageBox(const std::string& text, const std::string& caption,
                                MsgButtons buttons) {
  QMessageBox box(owner_);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  box.setIcon(QMessageBox::NoIcon);
  // With the Ok button alone the answer is Ok, however the box was closed.
  if (buttons == MsgButtons::Ok) {
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgAnswer::Ok;
  }
  box.setStandardButtons(buttons == MsgButtons::YesNoCancel
                             ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                             : QMessageBox::Yes | QMessageBox::No);
  // Enter answers Yes.
  box.setDefaultButton(QMessageBox::Yes);
  // The program speaks German whatever translations the system holds.
  box.button(QMessageBox::Yes)->setText("Ja");
  box.button(QMessageBox::No)->setText("Nein");
  if (buttons == MsgButtons::YesNoCancel) {
    box.button(QMessageBox::Cancel)->setText("Abbrechen");
    // Escape and the window's close button then give Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return MsgAnswer::Yes;
    case QMessageBox::No:
      return MsgAnswer::No;
    // Any other result maps to Cancel when there are three buttons and to No when there are two.
    default:
      return buttons == MsgButtons::YesNoCancel ? MsgAnswer::Cancel : MsgAnswer::No;
  }
}

void QtDesktop::Beep() {
  QApplication::beep();
}

std::optional<std::string> QtDesktop::RunOpenDialog(const std::string& fileName) {
  const QString chosen = QFileDialog::getOpenFileName(
      owner_, QString(), DialogStart(initialDirectory, fileName), kParameterFilter);
  // An empty name means the dialog was cancelled.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

std::optional<std::string> QtDesktop::RunSaveDialog(const std::string& fileName) {
  QFileDialog dialog(owner_, QString(), DialogStart(initialDirectory, fileName), kParameterFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without a suffix gets ".par".
  dialog.setDefaultSuffix("par");
  // Qt asks no overwrite question, so an existing file that is chosen is returned just like a new
  // one.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Only the first selected file counts; cancelling gives no name.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

bool QtDesktop::PrintText(const std::function<std::vector<std::string>()>& document,
                          const std::string& documentName) {
  return PrintLinesWithDialog(owner_, document, documentName);
}

void QtDesktop::SetClipboardText(const std::string& text) {
  QApplication::clipboard()->setText(QString::fromStdString(text));
}

bool QtDesktop::OpenDocument(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool QtDesktop::StartProgram(const std::string& path, const std::vector<std::string>& argv) {
  return StartDetachedProgram(path, argv);
}

std::optional<std::string> QtDesktop::InputText(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& initial) {
  QInputDialog dialog(owner_);
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(prompt));
  dialog.setTextValue(QString::fromStdString(initial));
  // Both button texts are set here rather than left to whatever translation is installed.
  dialog.setOkButtonText("OK");
  dialog.setCancelButtonText("Abbrechen");
  // Widened to 460 pixels while keeping the height the dialog asks for.
  dialog.resize(460, dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

}  // namespace talvena
