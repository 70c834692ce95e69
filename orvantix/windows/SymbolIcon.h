#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

namespace orvantix {

// A symbol of the program's own (":/orvantix/images/<name>.svg") drawn in
// one colour of the application's palette at the moment it is painted: the
// `role` colour (a button's or a menu's text), the disabled text colour when
// disabled and the highlighted text colour when selected. The symbol thus
// reads on a light and on a dark desktop alike, and follows a change of the
// desktop's colours. A null icon when the image is missing.
QIcon symbolIcon(const QString& name, QPalette::ColorRole role = QPalette::ButtonText);

// The desktop's icon theme's icon `themeName`, or symbolIcon(`name`, `role`)
// where the theme has none (or no theme is set).
QIcon themeOrSymbolIcon(const QString& themeName, const QString& name, QPalette::ColorRole role = QPalette::WindowText);

} // namespace orvantix
