#pragma once
// The face the plug-ins' dialogs and bars are laid out in ("Tahoma"). Linux has no Tahoma of its
// own: the metric-compatible face that Debian's fonts-wine ships is registered with the
// application on first use; without it a present "Tahoma" or, failing that, DejaVu Sans.
// GUI thread only.
#include <QFont>
#include <QString>
#include <vector>

namespace zk::shared {

// The family to ask for where a dialog gives "Tahoma".
QString TahomaFamily();
// That family at a point size (fractions allowed: the bars use 8.3) and weight.
QFont TahomaFont(double pointSize = 8, int weight = QFont::Normal);

// Where the face is looked for; tests may point it elsewhere before the first use.
std::vector<QString>& TahomaFontFiles();

}  // namespace zk::shared
