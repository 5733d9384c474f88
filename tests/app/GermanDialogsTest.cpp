// The standard dialogs and buttons of the German program read German.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/GermanTranslations.h"
#include "tests/support/WidgetTestSupport.h"

namespace talvena {
namespace {

// Searches every QDialogButtonBox inside the dialog and returns the text of the first one that
// holds the requested button. The fallback string makes a missing button show up as a readable
// mismatch rather than a null dereference.
std::string ButtonText(QWidget& dialog, QDialogButtonBox::StandardButton which) {
  for (auto* box : dialog.findChildren<QDialogButtonBox*>())
    if (QPushButton* button = box->button(which)) return button->text().toStdString();
  return "(no such button)";
}

TEST(GermanDialogs, ButtonsOfQuestionsFilesAndPrintingReadGerman) {
  QApplication& app = testing::EnsureApplication();
  // The catalogue is installed before any dialog below is built. A missing translation package
  // stops the test here.
  ASSERT_TRUE(InstallGermanTranslations(app)) << "qt6-translations-l10n is not installed";

  // "Neue Parameter lesen?" asks with Yes and No.
  QMessageBox question;
  question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  // The '&' marks the mnemonic letter, so it is part of the expected text.
  EXPECT_EQ(question.button(QMessageBox::Yes)->text().toStdString(), "&Ja");
  EXPECT_EQ(question.button(QMessageBox::No)->text().toStdString(), "&Nein");

  QFileDialog open;
  // Without a native dialog, Qt builds its own widgets, including the button box that ButtonText
  // searches.
  open.setOption(QFileDialog::DontUseNativeDialog);
  open.setAcceptMode(QFileDialog::AcceptOpen);
  EXPECT_EQ(ButtonText(open, QDialogButtonBox::Open), "&Öffnen");
  QFileDialog save;
  save.setOption(QFileDialog::DontUseNativeDialog);
  save.setAcceptMode(QFileDialog::AcceptSave);
  EXPECT_EQ(ButtonText(save, QDialogButtonBox::Save), "S&peichern");

  QPrinter printer;
  QPrintDialog print(&printer);
  // The print dialog's accept button is the Ok role, labelled "Drucken".
  EXPECT_EQ(ButtonText(print, QDialogButtonBox::Ok), "&Drucken");
}

}  // namespace
}  // namespace talvena
