// Combo boxes tell screen readers what they are, not only what they hold.
//
// Qt's own interface for a combo box answers its current item when asked
// for its name on Linux (where AT-SPI is meant to find the name through a
// label's relation), so a screen reader says "CD-R on /dev/sr0" or "Max"
// instead of "Drive" or "Write speed". This interface answers the
// accessible name the application gives each box (the current item where
// it has none) and the current item as the value; the popup list stays its
// child, and "show menu" opens it.
#pragma once

namespace app {

// Installs the interface for every QComboBox; call once after the
// QApplication is made and before windows are shown.
void InstallComboBoxAccessibility();

}  // namespace app
