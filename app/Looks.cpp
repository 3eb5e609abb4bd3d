#include "app/Looks.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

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
TColourScheme gColourScheme = TColourScheme::NoPreference;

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

// Slate on near black for a dark desktop: texts keep a contrast of 7:1 or
// more against their backgrounds, disabled texts 4.5:1 or more, and the
// highlight is light enough for white text without glaring.
QPalette DarkPalette() {
  QPalette p;
  const QColor window(0x23, 0x27, 0x2E), base(0x1A, 0x1D, 0x22), text(0xE6, 0xEA, 0xF0);
  const QColor button(0x30, 0x36, 0x3F), highlight(0x3A, 0x6E, 0xA8), disabledText(0x8E, 0x97, 0xA3);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0x22, 0x26, 0x2C));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(0xFF, 0x8A, 0x80));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0x30, 0x36, 0x3F));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Link, QColor(0x8A, 0xB8, 0xF0));
  p.setColor(QPalette::LinkVisited, QColor(0xB8, 0xA0, 0xF0));
  p.setColor(QPalette::Light, QColor(0x4A, 0x52, 0x5E));
  p.setColor(QPalette::Midlight, QColor(0x3C, 0x43, 0x4D));
  p.setColor(QPalette::Mid, QColor(0x2A, 0x2F, 0x37));
  p.setColor(QPalette::Dark, QColor(0x15, 0x18, 0x1C));
  p.setColor(QPalette::Shadow, QColor(0x0A, 0x0B, 0x0D));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabledText);
  }
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4A, 0x52, 0x5E));
  return p;
}

}  // namespace

void ApplyLook(TLook look) {
  RememberDesktopLook();
  const TDesktopLook& desktop = DesktopLook();
  const bool dark = gColourScheme == TColourScheme::Dark;
  if (look == TLook::Desktop) {
    if (QStyle* style = QStyleFactory::create(desktop.StyleName)) QApplication::setStyle(style);
    QApplication::setPalette(dark ? DarkPalette() : desktop.Palette);
  } else {
    if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
    QApplication::setPalette(dark ? DarkPalette() : OmbrelPalette());
  }
  gCurrentLook = look;
}

TLook CurrentLook() { return gCurrentLook; }

void ApplyColourScheme(TColourScheme scheme) {
  if (scheme == gColourScheme) return;
  gColourScheme = scheme;
  ApplyLook(gCurrentLook);
}

TColourScheme CurrentColourScheme() { return gColourScheme; }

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
  p.setPen(QPen(QColor(0x2F, 0x4A, 0x6D), std::max(1.5, r.width() / 16)));
  p.setBrush(QColor(0xC4, 0xD2, 0xE3));
  p.drawEllipse(r);
  p.setBrush(QColor(0x2F, 0x4A, 0x6D));
  const QPointF c = r.center();
  p.drawEllipse(c, r.width() * 0.16, r.height() * 0.16);
}

// Dark ink on a light window, light ink on a dark one.
QColor GlyphInk() {
  const bool darkWindow = QApplication::palette().color(QPalette::Window).lightness() < 128;
  return darkWindow ? QColor(0xC9, 0xD6, 0xE6) : QColor(0x23, 0x3A, 0x58);
}

void DrawGlyph(QPainter& p, TGlyph glyph, int size) {
  const double s = size;
  const QColor ink = GlyphInk(), accent(0xD9, 0x6C, 0x1E);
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
      p.setBrush(QColor(0x2F, 0x4A, 0x6D));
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
      p.setPen(QPen(ink, std::max(1.0, s / 24)));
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

namespace {

// Draws the glyph anew at whatever size and device pixel ratio it is asked
// for, so that it stays sharp at a scale of 2 and more, in the ink of the
// palette in force when the button is painted.
class TGlyphEngine : public QIconEngine {
 public:
  explicit TGlyphEngine(TGlyph glyph) : glyph_(glyph) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    drawn.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect.topLeft(), drawn);
  }

  // size is in device pixels (QIcon multiplies by the ratio before asking).
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const int side = std::max(1, std::min(size.width(), size.height()));
    QPixmap drawn(side, side);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    DrawGlyph(painter, glyph_, side);
    painter.end();
    if (mode == QIcon::Normal || mode == QIcon::Active || !QApplication::style()) return drawn;
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, drawn, &option);
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return QSize(side, side);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128)};
  }

  QIconEngine* clone() const override { return new TGlyphEngine(glyph_); }
  QString key() const override { return QStringLiteral("ombrel-glyph"); }

 private:
  TGlyph glyph_;
};

}  // namespace

QIcon DrawnGlyph(TGlyph glyph) { return QIcon(new TGlyphEngine(glyph)); }

// Drawn, whatever the desktop's icon theme: themes that lack a glyph leave
// a button blank, and some draw the tray and erase glyphs greyed as if
// disabled. The theme is still asked for the program's own icon.
QIcon GlyphIcon(TGlyph glyph) {
  if (glyph == TGlyph::Program) return QIcon::fromTheme(ThemeName(glyph), DrawnGlyph(glyph));
  return DrawnGlyph(glyph);
}

}  // namespace app
