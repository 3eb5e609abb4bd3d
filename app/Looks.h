// The two looks of the application (the desktop's own style and palette,
// and a Fusion look of ours) and the button glyphs: taken from the icon
// theme when it has them, else drawn here.
#pragma once

#include <QIcon>
#include <QString>

namespace app {

enum class TLook { Desktop = 0, Ombrel = 1 };

// Remembers the desktop's style and palette on first use, then applies the
// look to the whole application, in the colour scheme last set. The
// program starts in TLook::Ombrel.
void ApplyLook(TLook look);
TLook CurrentLook();

// The desktop's dark or light preference, numbered as the desktop portal
// tells it. Dark gives either look a dark palette; no preference and light
// keep the look's own palette (the desktop's for TLook::Desktop).
enum class TColourScheme { NoPreference = 0, Dark = 1, Light = 2 };
// Sets the scheme and applies the current look again when it changed.
void ApplyColourScheme(TColourScheme scheme);
TColourScheme CurrentColourScheme();

enum class TGlyph { Load, Eject, Erase, MediaInfo, Options, About, Browse, Program };

// The drawn glyph; for the program's icon the theme's when it has one.
QIcon GlyphIcon(TGlyph glyph);
// The drawn glyph alone (what is used without an icon theme).
QIcon DrawnGlyph(TGlyph glyph);

}  // namespace app
