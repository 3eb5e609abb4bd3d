#include "app/Looks.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

namespace app {
namespace {

struct TDesktopLook {
  bool Known = false;
  QString StyleName;
  QPalette Palette;
};

TDesktopLook& DesktopLook() {
  static TDesktopLook look;
  return look;
}

TLook gCurrentLook = TLook::Desktop;

void RememberDesktopLook() {
  TDesktopLook& desktop = DesktopLook();
  if (desktop.Known) return;
  desktop.Known = true;
  desktop.StyleName = QApplication::style() ? QApplication::style()->name() : QString("fusion");
  desktop.Palette = QApplication::palette();
}

// Light slate and blue on white; every text colour keeps strong contrast
// against its background, disabled texts included.
QPalette OmbrelPalette() {
  QPalette p;
  const QColor window(0xE9, 0xED, 0xF2), base(Qt::white), text(0x1B, 0x24, 0x30);
  const QColor button(0xDC, 0xE3, 0xEC), highlight(0x2F, 0x5F, 0x98), disabledText(0x6E, 0x78, 0x85);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF6, 0xF9));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFB, 0xE6));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Link, highlight);
  p.setColor(QPalette::Light, Qt::white);
  p.setColor(QPalette::Midlight, QColor(0xF0, 0xF3, 0xF7));
  p.setColor(QPalette::Mid, QColor(0xA9, 0xB4, 0xC2));
  p.setColor(QPalette::Dark, QColor(0x7D, 0x8A, 0x9A));
  p.setColor(QPalette::Shadow, QColor(0x4A, 0x55, 0x63));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabledText);
  }
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  return p;
}

}  // namespace

void ApplyLook(TLook look) {
  RememberDesktopLook();
  const TDesktopLook& desktop = DesktopLook();
  if (look == TLook::Desktop) {
    if (QStyle* style = QStyleFactory::create(desktop.StyleName)) QApplication::setStyle(style);
    QApplication::setPalette(desktop.Palette);
  } else {
    if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
    QApplication::setPalette(OmbrelPalette());
  }
  gCurrentLook = look;
}

TLook CurrentLook() { return gCurrentLook; }

namespace {

const char* ThemeName(TGlyph glyph) {
  switch (glyph) {
    case TGlyph::Load: return "media-optical";
    case TGlyph::Eject: return "media-eject";
    case TGlyph::Erase: return "edit-clear";
    case TGlyph::MediaInfo: return "dialog-information";
    case TGlyph::Options: return "preferences-system";
    case TGlyph::About: return "help-about";
    case TGlyph::Browse: return "document-open";
    case TGlyph::Program: return "ombrel";
  }
  return "";
}

void DrawDisc(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(0x2F, 0x4A, 0x6D), 1.5));
  p.setBrush(QColor(0xC4, 0xD2, 0xE3));
  p.drawEllipse(r);
  p.setBrush(QColor(0x2F, 0x4A, 0x6D));
  const QPointF c = r.center();
  p.drawEllipse(c, r.width() * 0.16, r.height() * 0.16);
}

void DrawGlyph(QPainter& p, TGlyph glyph, int size) {
  const double s = size;
  const QColor ink(0x23, 0x3A, 0x58), accent(0xD9, 0x6C, 0x1E);
  p.setRenderHint(QPainter::Antialiasing);
  switch (glyph) {
    case TGlyph::Load: {
      DrawDisc(p, QRectF(s * 0.08, s * 0.08, s * 0.64, s * 0.64));
      QPainterPath arrow;  // tray closing: an arrow into the drive
      arrow.moveTo(s * 0.62, s * 0.95);
      arrow.lineTo(s * 0.95, s * 0.95);
      arrow.lineTo(s * 0.95, s * 0.62);
      arrow.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(accent);
      p.drawPath(arrow);
      break;
    }
    case TGlyph::Eject: {
      QPainterPath triangle;
      triangle.moveTo(s * 0.5, s * 0.15);
      triangle.lineTo(s * 0.88, s * 0.58);
      triangle.lineTo(s * 0.12, s * 0.58);
      triangle.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawPath(triangle);
      p.drawRect(QRectF(s * 0.12, s * 0.70, s * 0.76, s * 0.14));
      break;
    }
    case TGlyph::Erase: {
      DrawDisc(p, QRectF(s * 0.05, s * 0.05, s * 0.72, s * 0.72));
      p.setPen(QPen(accent, s * 0.12, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(s * 0.55, s * 0.9), QPointF(s * 0.92, s * 0.53));
      break;
    }
    case TGlyph::MediaInfo: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x2F, 0x5F, 0x98));
      p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(s * 0.5, s * 0.3), s * 0.07, s * 0.07);
      p.drawRoundedRect(QRectF(s * 0.43, s * 0.43, s * 0.14, s * 0.34), s * 0.04, s * 0.04);
      break;
    }
    case TGlyph::Options: {
      p.setPen(QPen(ink, s * 0.1, Qt::SolidLine, Qt::RoundCap));
      for (int i = 0; i < 3; ++i) {
        const double y = s * (0.22 + 0.28 * i);
        p.drawLine(QPointF(s * 0.12, y), QPointF(s * 0.88, y));
      }
      p.setPen(Qt::NoPen);
      p.setBrush(accent);
      p.drawEllipse(QPointF(s * 0.32, s * 0.22), s * 0.1, s * 0.1);
      p.drawEllipse(QPointF(s * 0.68, s * 0.5), s * 0.1, s * 0.1);
      p.drawEllipse(QPointF(s * 0.42, s * 0.78), s * 0.1, s * 0.1);
      break;
    }
    case TGlyph::About: {
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
      p.setPen(Qt::white);
      QFont font = p.font();
      font.setBold(true);
      font.setPixelSize(static_cast<int>(s * 0.62));
      p.setFont(font);
      p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, "?");
      break;
    }
    case TGlyph::Browse: {
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(0xF2, 0xC1, 0x4E));
      p.drawRect(QRectF(s * 0.1, s * 0.3, s * 0.8, s * 0.55));
      p.drawRect(QRectF(s * 0.1, s * 0.2, s * 0.35, s * 0.12));
      break;
    }
    case TGlyph::Program: {
      DrawDisc(p, QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
      break;
    }
  }
}

}  // namespace

QIcon DrawnGlyph(TGlyph glyph) {
  QIcon icon;
  for (int size : {16, 24, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawGlyph(painter, glyph, size);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Drawn, whatever the desktop's icon theme: themes that lack a glyph leave
// a button blank, and some draw the tray and erase glyphs greyed as if
// disabled. The theme is still asked for the program's own icon.
QIcon GlyphIcon(TGlyph glyph) {
  if (glyph == TGlyph::Program) return QIcon::fromTheme(ThemeName(glyph), DrawnGlyph(glyph));
  return DrawnGlyph(glyph);
}

}  // namespace app
