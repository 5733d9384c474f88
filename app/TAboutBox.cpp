/*
 * Builds a fixed-size About dialog whose children are placed by absolute geometry, with the
 * picture decoded from a resource through DecodeJpeg. Run resets the PIN field, fills in the user
 * line, centres the box and runs it modally. The version text, title and PIN label are filled in
 * by FormActivate each time the box is shown, which also puts the focus in the PIN field.
 */
#include "app/TAboutBox.h"

#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/JpegImage.h"
#include "app/WindowRules.h"
#include "session/DisplayTexts.h"

namespace talvena {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setFixedSize(362, 306);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);
  Panel1->setGeometry(8, 8, 346, 250);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(8, 8, 163, 134);
  Image1->setScaledContents(true);
  QFile picture(":/about.jpg");
  // A missing resource or an undecodable picture leaves the label empty.
  if (picture.open(QIODevice::ReadOnly)) {
    const QImage image = DecodeJpeg(picture.readAll());
    if (!image.isNull()) Image1->setPixmap(QPixmap::fromImage(image));
  }

  ProductName = new QLabel("TAL VENA Term", Panel1);
  ProductName->setObjectName("ProductName");
  QFont bold = ProductName->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  ProductName->setFont(bold);
  ProductName->setGeometry(184, 16, 156, 24);

  Version = new QLabel(Panel1);
  Version->setObjectName("Version");
  Version->setGeometry(184, 48, 156, 40);
  Version->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  USN = new QLabel(Panel1);
  USN->setObjectName("USN");
  USN->setGeometry(184, 100, 156, 20);

  PINLABEL = new QLabel(Panel1);
  PINLABEL->setObjectName("PINLABEL");
  PINLABEL->setGeometry(16, 166, 40, 22);

  PIN = new QLineEdit(Panel1);
  PIN->setObjectName("PIN");
  PIN->setEchoMode(QLineEdit::Password);
  PIN->setStyleSheet("lineedit-password-character: 42");  // '*', whatever the style draws
  PIN->setGeometry(60, 164, 140, 24);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  OKButton->setGeometry(141, 268, 80, 28);
  // OK closes the box with accept; Run reads the PIN field either way.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString TAboutBox::Run(int pin1User) {
  PIN->clear();
  USN->setText(QString("Benutzer: %1").arg(pin1User));
  // Centred on the screen, as designed.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // The offset within the screen is shifted by the screen's origin, which matters when the
    // primary screen does not start at 0,0.
    const auto [left, top] = CenteredPosition(area.width(), area.height(), width(), height());
    move(area.left() + left, area.top() + top);
  }
  exec();
  return PIN->text();
}

void TAboutBox::showEvent(QShowEvent* event) {
  // The base handler runs first; the texts are then refreshed on every showing, not just once.
  QDialog::showEvent(event);
  FormActivate();
}

void TAboutBox::FormActivate() {
  Version->setText(QString::fromStdString(AboutVersionText()));
  setWindowTitle("Info");
  PINLABEL->setText("PIN:");
  PIN->setFocus();
}

}  // namespace talvena
