// The command line's texts in the user's language, through gettext (text
// domain "ombrel-cli"; catalogues made from po/LANG.po).
//
// Mark a text where it is used with _("..."), or with N_("...") where it is
// only stored, and translate the stored text with _(variable) where it is
// shown. The English text is the key: a changed text needs its translation
// anew (docs/TRANSLATING.md). Texts with values are printf formats
// (Format, printf), so that a translation may reorder them ("%2$s").
#pragma once

#include <libintl.h>

#include <string>

#define _(text) ::gettext(text)
#define N_(text) text

namespace cli {

// Binds the text domain to the catalogues of this program: beside it in the
// build tree (BUILD/share/locale), in PREFIX/share/locale once installed.
// setlocale(LC_ALL, "") comes first.
void SetUpTranslations();

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cli
