#include "app/Info.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppInfo.h"

namespace app {
namespace {

// The picture behind the texts: a disc rising over a dark blue field,
// drawn at the screens' pixel ratio so that it stays sharp when scaled.
QPixmap AboutPicture(QSize size) {
  const qreal ratio = qApp->devicePixelRatio();
  QPixmap picture(size * ratio);
  picture.setDevicePixelRatio(ratio);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient field(0, 0, 0, size.height());
  field.setColorAt(0, QColor(0x12, 0x22, 0x3A));
  field.setColorAt(1, QColor(0x2B, 0x4A, 0x72));
  p.fillRect(QRect(QPoint(), size), field);
  const QPointF centre(size.width() * 0.25, size.height() * 0.55);
  const double radius = size.height() * 0.36;
  QRadialGradient disc(centre, radius, centre - QPointF(radius * 0.3, radius * 0.3));
  disc.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
  disc.setColorAt(0.6, QColor(0xA9, 0xBE, 0xD8));
  disc.setColorAt(1, QColor(0x5B, 0x78, 0x9E));
  p.setPen(QPen(QColor(0xE8, 0x89, 0x3A), 3));
  p.setBrush(disc);
  p.drawEllipse(centre, radius, radius);
  p.setBrush(QColor(0x12, 0x22, 0x3A));
  p.drawEllipse(centre, radius * 0.18, radius * 0.18);
  return picture;
}

}  // namespace

TfrmInfo::TfrmInfo(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Ombrel CD DVD Burner"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(799, 599);

  Image1 = new TClickLabel(this);
  Image1->setGeometry(0, 0, 800, 600);
  Image1->setPixmap(AboutPicture(QSize(800, 600)));
  Image1->setCursor(Qt::CrossCursor);
  Image1->setAccessibleName(tr("Picture of a disc; a click closes the window"));

  auto* texts = new QWidget(this);
  texts->setGeometry(330, 40, 440, 530);  // wide enough for the title at 20 points
  auto* column = new QVBoxLayout(texts);
  auto whiteText = [](QLabel* label, int points, bool bold) {
    QFont font = label->font();
    font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet("color: #ffffff; background: transparent;");
  };
  Label1 = new QLabel("Ombrel CD DVD BURNER", texts);
  whiteText(Label1, 20, true);
  lblVersion = new QLabel("version 3.1.xx.xx", texts);
  whiteText(lblVersion, 11, false);
  Label3 = new QLabel(tr("Data discs on CD, DVD and BD, or ISO image files"), texts);
  whiteText(Label3, 10, false);
  Label3->setWordWrap(true);
  auto* bevel = new QFrame(texts);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setStyleSheet("color: #8fa8c8;");
  Label4 = new TClickLabel(kHomePage, texts);
  whiteText(Label4, 10, false);
  Label4->setStyleSheet("color: #ffd29a; background: transparent; text-decoration: underline;");
  Label4->setCursor(Qt::PointingHandCursor);
  Label4->setAccessibleDescription(tr("Opens Ombrel's web site"));
  column->addWidget(Label1);
  column->addWidget(lblVersion);
  column->addWidget(Label3);
  column->addWidget(bevel);
  column->addStretch();
  column->addWidget(Label4);

  connect(Image1, &TClickLabel::clicked, this, &TfrmInfo::Image1Click);
  connect(Label4, &TClickLabel::clicked, this, &TfrmInfo::Label4Click);
}

void TfrmInfo::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfrmInfo::FormShow() { lblVersion->setText(tr("Version %1").arg(kProgramVersion)); }

void TfrmInfo::Image1Click() { close(); }

void TfrmInfo::Label4Click() { QDesktopServices::openUrl(QUrl(kHomePage)); }

}  // namespace app
