// Renders the "Files Locations" form offscreen: tonalith_project_screenshots <output folder>
#include <QApplication>

#include "pathsform.h"
#include "zk/shots.h"

// Fills a PathsForm with five sample paths and has the shot tool save it. QApplication must exist
// before any widget; a tool that is not ok ends the run before the form is built.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  zk::app::PathsForm form(
      nullptr,
      {"/home/user/Music/Sunset/Sunset.tprj", "/home/user/Music/Sunset/Sunset.tnlc", "/home/user/Pictures/Sunset.bmp",
       "/home/user/Music/Sunset/Sunset.mid", "/home/user/Music/Sunset/Sunset.htm"},
      true);
  tool.show(form, "tonalith_files_locations.png");
  return tool.rc();
}
