// Renders the "Files Locations" form offscreen: tonalith_project_screenshots <output folder>
#include <QApplication>
#include <QDir>

#include "pathsform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(out);
  zk::app::PathsForm form(
      nullptr,
      {"/home/user/Music/Sunset/Sunset.tprj", "/home/user/Music/Sunset/Sunset.tnlc", "/home/user/Pictures/Sunset.bmp",
       "/home/user/Music/Sunset/Sunset.mid", "/home/user/Music/Sunset/Sunset.htm"},
      true);
  form.show();
  QApplication::processEvents();
  return form.grab().save(out + "/tonalith_files_locations.png") ? 0 : 1;
}
